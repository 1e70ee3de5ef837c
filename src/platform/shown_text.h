#pragma once

#include <string>
#include <string_view>

namespace quenbrastile::platform {

// Which characters the place a message goes to shows as themselves: plain
// printable ASCII alone (the C locale, or a character set the program does
// not read), or every printable character of UTF-8 as well.
enum class TextCharacters { kAscii, kUtf8 };

// What else text shown between quotes spells out, so that it reads back
// unambiguously: nothing, shown on its own; the quote marks and the
// backslash, where a backslash reads as an escape (POSIX shells' habit); or
// the double quote alone, between double quotes as Windows shows a name,
// whose backslashes are its separators and which can hold no '"'.
enum class Quoting { kNone, kEscapes, kDoubleQuotes };

// Text from outside (a name, a link's target, an argument, an answer) as a
// message shows it: nothing in it can steer the terminal the message goes
// to, or hide from the reader. Every byte of a control character (C0, DEL,
// C1, and so the escape that starts a terminal's sequence), of an invisible
// format character (Unicode's Cf: the bidirectional controls, the byte-order
// mark, the zero-width spaces, the soft hyphen and the like), of a line or
// paragraph separator, of a byte that is not valid UTF-8, and, with kAscii,
// of anything outside printable ASCII, is spelled "\xNN", and so is what
// `quoting` asks for. Shown again without quoting, as a message's whole line
// is, what it gave stays as it is.
std::string ShownText(std::string_view text, TextCharacters characters,
                      Quoting quoting = Quoting::kNone);

// What the system's messages may show, read once as the program starts:
// on POSIX systems, UTF-8 where the locale's character set is UTF-8 (as
// LC_CTYPE from the environment has it); on Windows always, since a console
// gets UTF-16 and a file or a pipe UTF-8. Each system defines it.
TextCharacters SystemTextCharacters();

}  // namespace quenbrastile::platform
