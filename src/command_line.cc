#include "command_line.h"

#include <algorithm>

namespace quenbrastile {

namespace {

constexpr std::string_view kHelp =
    "Usage: quenbrastile [--help | --version]\n"
    "\n"
    "Writes Quenbrastile.ssc, a catalogue for the Celestia space simulator that\n"
    "puts a ring of small bodies around Venus, into the current folder. It asks:\n"
    "\n"
    "  Number of asteroids (for example 1000):\n"
    "  SemiMajorAxis minimum (for example 9000):\n"
    "  SemiMajorAxis maximum (for example 10000):\n"
    "\n"
    "Each answer is a whole number from -2147483648 to 2147483647; the bounds may\n"
    "come in either order. The answers can be piped in, one to a line:\n"
    "\n"
    "  printf '1000\\n9000\\n10000\\n' | quenbrastile\n"
    "\n"
    "A bad answer typed at a terminal is asked again; a bad piped one ends the run.\n"
    "\n"
    "An earlier Quenbrastile.ssc is replaced only once the new one is complete;\n"
    "if it is a symbolic link, the file it points to is replaced. Put the file in\n"
    "a folder of its own under Celestia's extras folder and restart Celestia.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0        the catalogue was written\n"
    "  1        a failure, told on standard error; no catalogue was changed\n"
    "  2        an argument it does not know\n"
    "  128+N    stopped by signal N, as Ctrl-C (130) is; no catalogue was changed\n"
    "           (on Windows, Ctrl-C gives 0xC000013A)\n";

}  // namespace

std::optional<CommandLineAnswer> AnswerCommandLine(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return std::nullopt;
  const auto unknown = std::find_if(arguments.begin(), arguments.end(), [](std::string_view a) {
    return a != "--help" && a != "--version";
  });
  if (unknown != arguments.end()) {
    return CommandLineAnswer{"quenbrastile: unrecognized argument '" + std::string(*unknown) +
                                 "'; try 'quenbrastile --help'\n",
                             true, 2};
  }
  if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
    return CommandLineAnswer{std::string(kHelp)};
  }
  return CommandLineAnswer{"quenbrastile " QUENBRASTILE_VERSION
                           "\nCopyright (c) 2026 The quenbrastile authors. MIT License.\n"};
}

}  // namespace quenbrastile
