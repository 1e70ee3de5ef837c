#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenbrastile {

// What the program says to a command line instead of running: the text,
// the stream it goes to and the exit status.
struct CommandLineAnswer {
  std::string text;
  bool on_standard_error = false;
  int status = 0;
};

// The run itself takes no arguments; a command-line tool still answers the
// two questions its users ask of it. nullopt for no arguments at all: run.
// --help and --version are answered on standard output with status 0, and
// anything else gets one line on standard error and status 2.
std::optional<CommandLineAnswer> AnswerCommandLine(std::span<const std::string_view> arguments);

}  // namespace quenbrastile
