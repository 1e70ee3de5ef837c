#pragma once

#include <string>
#include <string_view>

namespace quenbrastile::platform {

// Which characters the place a message goes to shows as themselves: plain
// printable ASCII alone (the C locale, or a character set the program does
// not read), or every printable character of UTF-8 as well.
enum class TextCharacters { kAscii, kUtf8 };

// Text from outside (a name, a link's target, an argument, an answer) as a
// message shows it: nothing in it can steer the terminal the message goes to.
// Every byte of a control character (C0, DEL, C1, and so the escape that
// starts a terminal's sequence), of a character that reorders or breaks the
// line around it (the bidirectional controls, the line and paragraph
// separators), of a byte that is not valid UTF-8, and, with kAscii, of
// anything outside printable ASCII, is spelled "\xNN". `in_quotes` spells out
// the quote marks and the backslash too, so that text shown between quotes
// reads back unambiguously. Applied twice, it gives what it gave once.
std::string ShownText(std::string_view text, TextCharacters characters, bool in_quotes = false);

// What the system's messages may show, read once as the program starts:
// on POSIX systems, UTF-8 where the locale's character set is UTF-8 (as
// LC_CTYPE from the environment has it); on Windows always, since a console
// gets UTF-16 and a file or a pipe UTF-8. Each system defines it.
TextCharacters SystemTextCharacters();

}  // namespace quenbrastile::platform
