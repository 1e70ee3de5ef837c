#pragma once

// What the terminal the prompts go to can do for the prompt window, as its
// own terminfo entry says, read through the system's terminfo library.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// The sequences that put the prompt window on a screen of its own, clear it,
// and give the user's screen back as it was, each kept whole, whatever
// bytes it contains.
// The longest sequence a handler keeps: far beyond any terminal's.
inline constexpr std::size_t kLongestScreenSequence = 96;

struct PromptScreen {
  std::string enter;  // to the alternate screen, cleared
  std::string clear;
  std::string leave;  // back to the user's screen
};

// The prompt screen of the terminal TERM names, open as `fd`, or nullopt
// where its entry has no alternate screen, or there is no entry: the Linux
// console, a dumb terminal, no TERM at all; or where a sequence is longer
// than any terminal's, which is not trusted. Asked there, the questions go
// on plain lines.
std::optional<PromptScreen> PromptScreenOfTheTerminal(int fd);

// A capability's text as the terminal is to get it: its padding ("$<5>",
// "$<2*/>") dropped. A terminal that needs such delays is far slower than
// any the program meets, and padding put in as NUL bytes would only reach
// the screen as noise.
std::string WithoutPadding(std::string_view capability);

// The sequences a progress line is redrawn with: to the line's start,
// clear to its end, and up a row, for a line a narrowed terminal wrapped
// onto several. Each is kept with its length, its padding dropped (a delay
// a terminal fast enough for a redrawn line does without).
struct ProgressSequences {
  std::string line_start;    // the carriage return, cr
  std::string clear_to_end;  // el
  std::string row_up;        // cuu1
};

// Those of the terminal TERM names, open as `fd`, or nullopt where the
// entry lacks any of them, or there is none.
std::optional<ProgressSequences> ProgressSequencesOfTheTerminal(int fd);

}  // namespace quenbrastile::platform
