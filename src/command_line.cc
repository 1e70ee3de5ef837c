#include "command_line.h"

#include <charconv>
#include <system_error>

namespace quenbrastile {

namespace {

// The help, in parts every system shares and parts each system words its
// own way: how answers come from a file, and what an interrupt exits with.
constexpr std::string_view kHelpStart =
    "Usage: quenbrastile [--seed N] [-C DIR] | --where | --help | --version\n"
    "\n"
    "Writes Quenbrastile.ssc, a catalogue for the Celestia space simulator that\n"
    "puts a ring of small bodies around Venus, into the current folder or DIR.\n"
    "It asks:\n"
    "\n"
    "  Number of asteroids (for example 1000):\n"
    "  SemiMajorAxis minimum (for example 9000):\n"
    "  SemiMajorAxis maximum (for example 10000):\n"
    "\n"
    "Each answer is a whole number from -2147483648 to 2147483647; the bounds may\n"
    "come in either order. ";

constexpr std::string_view kPosixAnswers =
    "The answers can be piped in, one to a line; lines after\n"
    "the third are left unread:\n"
    "\n"
    "  printf '1000\\n9000\\n10000\\n' | quenbrastile\n"
    "\n"
    "A bad answer typed at a terminal is asked again; a bad piped one ends the run.\n";

constexpr std::string_view kWindowsAnswers =
    "The answers can come from a file, one to a line; lines\n"
    "after the third are left unread:\n"
    "\n"
    "  quenbrastile.exe < answers.txt\n"
    "\n"
    "A bad answer typed in the console is asked again; a bad one from a file ends\n"
    "the run.\n";

constexpr std::string_view kHelpMiddle =
    "\n"
    "An earlier Quenbrastile.ssc is replaced only once the new one is complete;\n"
    "if it is a symbolic link, the file it points to is replaced. --where tells\n"
    "which folders Celestia reads add-ons from; write the file into one with -C\n"
    "and restart Celestia.\n"
    "\n"
    "Options:\n"
    "  --seed N   draw from seed N, a whole number from 0 to 18446744073709551615:\n"
    "             the same seed and answers give the same catalogue, byte for\n"
    "             byte, on every system and in every later version; without it\n"
    "             every run draws afresh; given twice, it is refused\n"
    "  -C DIR, --directory=DIR\n"
    "             write the catalogue in folder DIR instead of the current one,\n"
    "             under the same rules; a DIR that is missing or not a folder is\n"
    "             refused before anything is asked\n"
    "  --where    list the folders Celestia reads add-ons from, in its order,\n"
    "             which of them you can write and which hold a catalogue, with\n"
    "             the command that writes one there; nothing is written\n";

constexpr std::string_view kPosixHelpOption = "  -h, --help show this help and exit\n";
constexpr std::string_view kWindowsHelpOption =
    "  -h, --help show this help and exit; /? and -? do the same\n";

constexpr std::string_view kHelpStatusesStart =
    "  --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0        The catalogue was written, or the help, the version or the\n"
    "           listing of --where was written whole.\n"
    "  1        A failure, told on standard error. No catalogue was changed;\n"
    "           after --where, the listing could not be written whole.\n"
    "  2        An argument it does not know, a bad or second seed, an operand,\n"
    "           a second -C, or a -C without a folder";

constexpr std::string_view kPosixStatusTwoEnd = ". Nothing was asked or\n           changed.\n";
constexpr std::string_view kWindowsStatusTwoEnd =
    " or with one ending in a\n"
    "           double quote. Nothing was asked or changed.\n";

constexpr std::string_view kPosixInterrupt =
    "  128+N    Stopped by signal N, as Ctrl-C (130) is. No catalogue was\n"
    "           changed, unless a fault's signal or SIGKILL came once the new\n"
    "           one was in place.\n";

// What the system's own handler makes the exit code, STATUS_CONTROL_C_EXIT,
// as %ERRORLEVEL% shows it and as a number of its own.
constexpr std::string_view kWindowsInterrupt =
    "  -1073741510 (0xC000013A)\n"
    "           Stopped by Ctrl-C, Ctrl-Break or the console closing. No\n"
    "           catalogue was changed.\n";

std::string Help(CommandLineHabits habits) {
  const bool windows = habits == CommandLineHabits::kWindows;
  std::string help(kHelpStart);
  help += windows ? kWindowsAnswers : kPosixAnswers;
  help += kHelpMiddle;
  help += windows ? kWindowsHelpOption : kPosixHelpOption;
  help += kHelpStatusesStart;
  help += windows ? kWindowsStatusTwoEnd : kPosixStatusTwoEnd;
  help += windows ? kWindowsInterrupt : kPosixInterrupt;
  return help;
}

}  // namespace

namespace {

CommandLine Usage(const std::string& complaint) {
  return {
      CommandLineAnswer{"quenbrastile: " + complaint + "; try 'quenbrastile --help'\n", true, 2}};
}

// A seed as the help gives it: decimal digits alone, within 64 bits. An
// unsigned from_chars takes no sign and no blank, so digits alone are all
// it reads to the end.
std::optional<std::uint64_t> ParseSeed(std::string_view text) {
  std::uint64_t seed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return seed;
}

// The value of the option at `arguments[i]`: attached after `attached`
// ("--seed=", "-C"), or, where the argument is the option's name alone, the
// next argument, which `i` moves on to; nothing where there is no next one.
std::optional<std::string_view> OptionValue(std::span<const std::string_view> arguments,
                                            std::size_t& i, std::string_view attached) {
  const std::string_view argument = arguments[i];
  const std::string_view name =
      attached.ends_with('=') ? attached.substr(0, attached.size() - 1) : attached;
  if (argument != name) return argument.substr(attached.size());
  if (i + 1 == arguments.size()) return std::nullopt;
  return arguments[++i];
}

}  // namespace

CommandLine ReadCommandLine(std::span<const std::string_view> arguments, CommandLineHabits habits,
                            platform::TextCharacters characters) {
  // As each system's users read a name: in a POSIX shell's single quotes, or
  // in the double quotes of Windows, its backslashes the path's own.
  const char quote = habits == CommandLineHabits::kWindows ? '"' : '\'';
  const auto quoted = [characters, quote](std::string_view argument) {
    std::string shown(1, quote);
    shown += platform::ShownText(
        argument, characters,
        quote == '"' ? platform::Quoting::kDoubleQuotes : platform::Quoting::kEscapes);
    shown += quote;
    return shown;
  };
  CommandLine line;
  bool help = false, version = false, options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const bool windows_help =
        habits == CommandLineHabits::kWindows && (argument == "/?" || argument == "-?");
    // After "--" every argument is an operand, as is any word that is no
    // option ("-" among them), and the program takes none.
    if (options_ended || (!windows_help && (argument.size() < 2 || argument.front() != '-'))) {
      return Usage("extra operand " + quoted(argument));
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h" || windows_help) {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--seed" || argument.starts_with("--seed=")) {
      // A second seed would leave a ring shared by its seed in doubt.
      if (line.seed) return Usage("option '--seed' given twice");
      const auto value = OptionValue(arguments, i, "--seed=");
      if (!value) return Usage("option '--seed' needs a number");
      line.seed = ParseSeed(*value);
      if (!line.seed) {
        return Usage("invalid seed " + quoted(*value) +
                     ": a whole number from 0 to 18446744073709551615 is needed");
      }
    } else if (argument == "--where") {
      line.where = true;
    } else if (argument.starts_with("-C") || argument == "--directory" ||
               argument.starts_with("--directory=")) {
      // Two folders would leave where the catalogue went in doubt.
      if (line.directory) return Usage("option '-C' given twice");
      const auto value =
          OptionValue(arguments, i, argument.starts_with("-C") ? "-C" : "--directory=");
      if (!value) return Usage("option '" + std::string(argument) + "' needs a folder");
      if (value->empty()) return Usage("option '-C' needs a folder, not an empty name");
      // Windows reads a backslash before a closing quote as a quote kept
      // ("C:\extras\" arrives as C:\extras"), and no folder's name holds one.
      if (habits == CommandLineHabits::kWindows && value->ends_with('"')) {
        return Usage("folder " + quoted(*value) +
                     " ends in a double quote: a backslash just before the closing quote keeps "
                     "the quote; drop that backslash");
      }
      line.directory = std::string(*value);
    } else {
      return Usage("unrecognized argument " + quoted(argument));
    }
  }
  if (help) {
    line.answer = CommandLineAnswer{Help(habits)};
  } else if (version) {
    line.answer =
        CommandLineAnswer{"quenbrastile " QUENBRASTILE_VERSION
                          "\nCopyright (c) 2026 The quenbrastile authors. MIT License.\n"};
  }
  return line;
}

CommandLine ReadCommandLine(std::span<const std::string_view> arguments,
                            platform::TextCharacters characters) {
  return ReadCommandLine(
      arguments, QUENBRASTILE_ON_WINDOWS ? CommandLineHabits::kWindows : CommandLineHabits::kPosix,
      characters);
}

}  // namespace quenbrastile
