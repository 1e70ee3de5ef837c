#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shown_text.h"

namespace quenbrastile {

// What the program says to a command line instead of running: the text,
// the stream it goes to and the exit status.
struct CommandLineAnswer {
  std::string text;
  bool on_standard_error = false;
  int status = 0;
};

// What the command line asks for: an answer instead of a run (--help and
// --version on standard output with status 0; anything it does not know,
// an operand, a bad seed, a second --seed or -C, or a -C without a folder,
// one line on standard error and status 2), or
// a run, drawing from `seed` where --seed gave one and writing into
// `directory` where -C gave one; or, for --where, the add-on folders
// listed instead of a run.
struct CommandLine {
  std::optional<CommandLineAnswer> answer;
  std::optional<std::uint64_t> seed;
  std::optional<std::string> directory;
  bool where = false;
};

// Whose habits the command line follows: on Windows `/?` and `-?` ask for
// the help too, and the help shows Command Prompt's forms and exit codes.
enum class CommandLineHabits { kPosix, kWindows };

// An argument quoted in a complaint shows `characters` as they are, and
// spells out the rest (platform::ShownText).
CommandLine ReadCommandLine(std::span<const std::string_view> arguments, CommandLineHabits habits,
                            platform::TextCharacters characters);

// As the system the program is built for has it.
CommandLine ReadCommandLine(std::span<const std::string_view> arguments,
                            platform::TextCharacters characters);

}  // namespace quenbrastile
