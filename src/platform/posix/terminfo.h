#pragma once

// What the terminal on standard output can do for the prompt window, as its
// own terminfo entry says, read through the system's terminfo library.

#include <cstddef>
#include <optional>
#include <string>

namespace quenbrastile::platform {

// The sequences that put the prompt window on a screen of its own, clear it,
// and give the user's screen back as it was.
// The longest sequence a handler keeps: far beyond any terminal's.
inline constexpr std::size_t kLongestScreenSequence = 96;

struct PromptScreen {
  std::string enter;  // to the alternate screen, cleared
  std::string clear;
  std::string leave;  // back to the user's screen
};

// The prompt screen of the terminal TERM names, or nullopt where its entry
// has no alternate screen, or there is no entry: the Linux console, a dumb
// terminal, no TERM at all; or where a sequence is longer than any
// terminal's, which is not trusted. Asked there, the questions go on plain
// lines.
std::optional<PromptScreen> PromptScreenOfTheTerminal();

// The sequences a progress line is redrawn with: to the line's start, and
// clear to its end. Each is kept with its length, its padding dropped (a
// delay a terminal fast enough for a redrawn line does without).
struct ProgressSequences {
  std::string line_start;    // the carriage return, cr
  std::string clear_to_end;  // el
};

// Those of the terminal TERM names, as its entry has them for standard
// error, or nullopt where the entry lacks either, or there is none.
std::optional<ProgressSequences> ProgressSequencesOfTheTerminal();

}  // namespace quenbrastile::platform
