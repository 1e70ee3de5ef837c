/*
 * Holds ReadCommandLine to its contract from the outside: arguments go in as a list, and the
 * returned CommandLine is compared field by field, without starting the program. Each test walks a
 * table of command lines for one kind of outcome: a run with its seed, a complaint, the help or
 * version, or a folder and the listing. The helpers at the top supply the usual habits and
 * characters and build the expected complaints, so a change of wording in the parser is matched in
 * one place.
 */
#include "command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrastile {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Calls the overload that is told the habits, not the one that takes them from the build, so a row
// means the same on each system. The arguments are only viewed during the call; the CommandLine
// that comes back owns its strings.
CommandLine Read(const std::vector<std::string_view>& arguments,
                 CommandLineHabits habits = CommandLineHabits::kPosix,
                 platform::TextCharacters characters = platform::TextCharacters::kAscii) {
  return ReadCommandLine(arguments, habits, characters);
}

std::string Complaint(const std::string& what) {
  return "quenbrastile: " + what + "; try 'quenbrastile --help'\n";
}

// Takes the seed as the complaint should show it, already spelled out, which for an unprintable
// argument differs from what was typed.
std::string BadSeed(const std::string& seed) {
  return Complaint("invalid seed '" + seed +
                   "': a whole number from 0 to 18446744073709551615 is needed");
}

TEST(ReadCommandLine, ARunTakesTheSeedGivenInEitherForm) {
  // The rows cover both ends of the range, 0 and the largest 64-bit value. `007` is 7 because the
  // digits are read as decimal whatever zeros lead them. A last `--` changes nothing, since it
  // only turns what comes after it into operands.
  const struct {
    std::vector<std::string_view> arguments;
    std::optional<std::uint64_t> seed;
  } cases[] = {
      {{}, std::nullopt},
      {{"--seed", "20261231"}, 20261231},
      {{"--seed=20261231"}, 20261231},
      {{"--seed", "0"}, 0},
      {{"--seed=18446744073709551615"}, UINT64_MAX},
      {{"--seed", "007"}, 7},
      {{"--"}, std::nullopt},
      {{"--seed", "5", "--"}, 5},
      {{"--seed=5", "--"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = Read(c.arguments);
    // The text after `<<` is evaluated only when the check fails, and then the answer is there to
    // be read.
    EXPECT_FALSE(line.answer.has_value()) << line.answer->text;
    EXPECT_EQ(line.seed, c.seed);
  }
}

// Every mistake is one line on standard error with status 2, whatever else
// the line asks for: nothing runs on a command line half understood.
TEST(ReadCommandLine, AMistakeIsOneLineWithStatusTwo) {
  // The order of the parser's steps decides many rows. Help and version are answered only after
  // the whole line is read, so `--help --frobnicate` is a complaint. An option's value is the next
  // argument whatever it looks like, so `--seed --help` is a bad seed and not a request for help.
  // 18446744073709551616 is one past the largest seed, and `--seed=` gives an empty value, which
  // has no digits to read.
  const struct {
    std::vector<std::string_view> arguments;
    std::string message;
    CommandLineHabits habits = CommandLineHabits::kPosix;
  } cases[] = {
      {{"--frobnicate"}, Complaint("unrecognized argument '--frobnicate'")},
      {{"--help", "--frobnicate"}, Complaint("unrecognized argument '--frobnicate'")},
      {{"-H"}, Complaint("unrecognized argument '-H'")},
      // After "--" nothing is an option, and the program takes no operand.
      {{"--", "--seed", "5"}, Complaint("extra operand '--seed'")},
      {{"--", "--help"}, Complaint("extra operand '--help'")},
      {{"--seed", "5", "--", "--"}, Complaint("extra operand '--'")},
      {{"answers.txt"}, Complaint("extra operand 'answers.txt'")},
      {{"-"}, Complaint("extra operand '-'")},
      {{"--seed", "--"}, BadSeed("--")},
      {{"--HELP"}, Complaint("unrecognized argument '--HELP'")},
      {{"--seed"}, Complaint("option '--seed' needs a number")},
      {{"--version", "--seed"}, Complaint("option '--seed' needs a number")},
      {{"--seed", "abc"}, BadSeed("abc")},
      {{"--seed", "-1"}, BadSeed("-1")},
      {{"--seed", "+1"}, BadSeed("+1")},
      {{"--seed", " 1"}, BadSeed(" 1")},
      {{"--seed", "1 "}, BadSeed("1 ")},
      {{"--seed", "0x10"}, BadSeed("0x10")},
      {{"--seed", "1e3"}, BadSeed("1e3")},
      {{"--seed=18446744073709551616"}, BadSeed("18446744073709551616")},
      {{"--seed="}, BadSeed("")},
      {{"--seed", "--help"}, BadSeed("--help")},
      {{"--seed", "5", "--seed", "6"}, Complaint("option '--seed' given twice")},
      {{"--seed=5", "--seed=5"}, Complaint("option '--seed' given twice")},
      {{"--seeds=5"}, Complaint("unrecognized argument '--seeds=5'")},
      // A missing, empty or second folder.
      {{"-C"}, Complaint("option '-C' needs a folder")},
      {{"--directory"}, Complaint("option '--directory' needs a folder")},
      {{"--directory="}, Complaint("option '-C' needs a folder, not an empty name")},
      {{"-C", ""}, Complaint("option '-C' needs a folder, not an empty name")},
      {{"-C", "a", "--directory=b"}, Complaint("option '-C' given twice")},
      {{"--directoryx"}, Complaint("unrecognized argument '--directoryx'")},
      // What Windows users type first is an unknown argument elsewhere, where
      // a shell would take `-?` and `/?` for a pattern or a path; past "--",
      // Windows' forms are operands too.
      {{"/?"}, Complaint("extra operand '/?'")},
      {{"-?"}, Complaint("unrecognized argument '-?'")},
      {{"--", "/?"}, Complaint("extra operand '/?'"), CommandLineHabits::kWindows},
      {{"--", "-?"}, Complaint("extra operand '-?'"), CommandLineHabits::kWindows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = Read(c.arguments, c.habits);
    // ASSERT, not EXPECT: the lines below read through the optional, which must not happen when it
    // is empty. A failure here also leaves the rows after it untried.
    ASSERT_TRUE(line.answer.has_value());
    EXPECT_EQ(line.answer->text, c.message);
    EXPECT_TRUE(line.answer->on_standard_error);
    EXPECT_EQ(line.answer->status, 2);
  }
}

// An argument is quoted as typed where the characters can show it, and
// nothing in it reaches the terminal raw: a title set, a screen cleared.
TEST(ReadCommandLine, AComplaintQuotesTheArgumentSpelledOut) {
  using platform::TextCharacters;
  // Each row is sent through three complaints, as an operand, as an unknown option and as a seed,
  // so that none of them can print an argument without spelling it out. No argument here starts
  // with a dash, or it would not count as an operand.
  const struct {
    std::string_view argument;
    TextCharacters characters;
    std::string shown;
  } cases[] = {
      {"\x1b]0;pwned\a", TextCharacters::kUtf8, "\\x1b]0;pwned\\x07"},
      {"\x1b[2J\x9b", TextCharacters::kAscii, "\\x1b[2J\\x9b"},
      {"Zo\xc3\xab", TextCharacters::kUtf8, "Zo\xc3\xab"},
      {"Zo\xc3\xab", TextCharacters::kAscii, "Zo\\xc3\\xab"},
      {"it's", TextCharacters::kUtf8, "it\\x27s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argument));
    const CommandLine line = Read({c.argument}, CommandLineHabits::kPosix, c.characters);
    ASSERT_TRUE(line.answer.has_value());
    EXPECT_EQ(line.answer->text, Complaint("extra operand '" + c.shown + "'"));
    // A named string, because the argument list holds only a view of it and it must last through
    // the call.
    const std::string option = "--" + std::string(c.argument);
    const CommandLine unknown = Read({option}, CommandLineHabits::kPosix, c.characters);
    ASSERT_TRUE(unknown.answer.has_value());
    EXPECT_EQ(unknown.answer->text, Complaint("unrecognized argument '--" + c.shown + "'"));
    // None of the arguments is made of decimal digits, so each is taken as the seed's value and
    // then refused.
    const CommandLine seed = Read({"--seed", c.argument}, CommandLineHabits::kPosix, c.characters);
    ASSERT_TRUE(seed.answer.has_value());
    EXPECT_EQ(seed.answer->text, BadSeed(c.shown));
  }
  // A full-width digit is no digit of a seed, whatever the system's language.
  const CommandLine full_width =
      Read({"--seed", "\xef\xbc\x95"}, CommandLineHabits::kWindows, TextCharacters::kUtf8);
  ASSERT_TRUE(full_width.answer.has_value());
  EXPECT_EQ(full_width.answer->text, BadSeed("\xef\xbc\x95"));
}

TEST(ReadCommandLine, HelpAndVersionAreAnsweredOnStandardOutput) {
  // Where several requests meet, the help wins over the version in either order, and both win over
  // a seed or `--where`, which may stand on the same line without being an error.
  const struct {
    std::vector<std::string_view> arguments;
    CommandLineHabits habits;
    const char* start;
  } cases[] = {
      {{"--help"}, CommandLineHabits::kPosix, "Usage: quenbrastile [--seed N] [-C DIR] | --where"},
      {{"-h"}, CommandLineHabits::kPosix, "Usage: "},
      {{"-h"}, CommandLineHabits::kWindows, "Usage: "},
      {{"-h", "--"}, CommandLineHabits::kPosix, "Usage: "},
      {{"--where", "--help"}, CommandLineHabits::kPosix, "Usage: "},
      {{"--version"}, CommandLineHabits::kPosix, "quenbrastile "},
      {{"--version", "--help"}, CommandLineHabits::kPosix, "Usage: "},
      {{"--seed", "5", "--help"}, CommandLineHabits::kPosix, "Usage: "},
      {{"/?"}, CommandLineHabits::kWindows, "Usage: "},
      {{"-?"}, CommandLineHabits::kWindows, "Usage: "},
      {{"--help"}, CommandLineHabits::kWindows, "Usage: "},
      {{"--version", "/?"}, CommandLineHabits::kWindows, "Usage: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = Read(c.arguments, c.habits);
    ASSERT_TRUE(line.answer.has_value());
    // Only the start is compared, so the rest of the help and the version number can change
    // without touching these rows.
    EXPECT_THAT(line.answer->text, StartsWith(c.start));
    EXPECT_FALSE(line.answer->on_standard_error);
    EXPECT_EQ(line.answer->status, 0);
  }
}

// The folder in each of its forms, beside a seed in either order, and
// --where, which asks for the listing instead of a run.
TEST(ReadCommandLine, TakesTheFolderInEveryFormAndTheListing) {
  // The folder is whatever follows the option, even if it looks like an option itself: `-C --seed`
  // names a folder called `--seed`. In the attached forms the option's own letters are cut off, so
  // `-Caddons` gives `addons` and `--directory=-C` gives `-C`. The last row shows that a folder
  // and `--where` can be asked for together.
  const struct {
    std::vector<std::string_view> arguments;
    std::optional<std::string> directory;
    bool where;
  } cases[] = {
      {{"-C", "addons"}, "addons", false},
      {{"-Caddons"}, "addons", false},
      {{"--directory", "/srv/a b"}, "/srv/a b", false},
      {{"--directory=-C"}, "-C", false},
      {{"--seed", "1", "-C", "--seed"}, "--seed", false},
      {{"--where"}, std::nullopt, true},
      {{"-C", "x", "--where"}, "x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = Read(c.arguments);
    EXPECT_FALSE(line.answer.has_value()) << line.answer->text;
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.where, c.where);
  }
}

// Gives an empty text when there is no answer, so that the checks on the help fail with a message
// instead of reading an empty optional.
std::string HelpOn(CommandLineHabits habits) {
  const CommandLine line = Read({"--help"}, habits);
  return line.answer ? line.answer->text : "";
}

// Each system's help shows its own commands and its own exit codes, and
// nothing of the other's; both say what the command line refuses.
TEST(ReadCommandLine, TheHelpSpeaksEachSystemsLanguage) {
  // Both texts are asked for by name, so each is looked at whichever system the test is built on.
  const std::string posix = HelpOn(CommandLineHabits::kPosix);
  const std::string windows = HelpOn(CommandLineHabits::kWindows);
  EXPECT_THAT(posix, AllOf(HasSubstr("  printf '1000\\n9000\\n10000\\n' | quenbrastile\n"),
                           HasSubstr("\n  128+N    stopped by signal N"),
                           HasSubstr("unless a fault's signal or SIGKILL came once the new\n"),
                           Not(HasSubstr("quenbrastile.exe")), Not(HasSubstr("0xC000013A"))));
  EXPECT_THAT(windows,
              AllOf(HasSubstr("  quenbrastile.exe < answers.txt\n"),
                    HasSubstr("\n  -1073741510 (0xC000013A)\n"), HasSubstr("Ctrl-C"),
                    HasSubstr("/? and -?"), Not(HasSubstr("printf")), Not(HasSubstr("128+N"))));
  for (const std::string& help : {posix, windows}) {
    EXPECT_THAT(help, AllOf(HasSubstr("\n  2        an argument it does not know, or a bad or "
                                      "second seed"),
                            HasSubstr("given twice, it is refused"),
                            HasSubstr("the third are left unread")));
    // Read in an 80-column window, a longer line would break where it lands.
    std::size_t line_start = 0;
    // Walks the text one line at a time, `end` being the line's newline and the next line starting
    // just past it. For `ab\ncd\n` the starts are 0, 3 and then 6, where no newline is left and
    // the loop ends.
    for (std::size_t end; (end = help.find('\n', line_start)) != std::string::npos;
         line_start = end + 1) {
      // The length leaves out the newline, and 79 keeps one column of the 80 free.
      EXPECT_LE(end - line_start, 79u) << help.substr(line_start, end - line_start);
    }
    // After the loop `line_start` is just past the last newline, which is the text's end only if
    // the text closes with one: `ab\ncd` would stop at 3 with a size of 5.
    EXPECT_EQ(line_start, help.size()) << "the help's last line has no line end";
  }
}

}  // namespace
}  // namespace quenbrastile
