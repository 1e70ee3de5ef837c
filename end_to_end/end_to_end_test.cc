// Runs the built program as a user would, its answers piped in, in a fresh
// temporary directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/harness.h"
#include "testing/catalogue_entry.h"
#include "testing/system_words.h"

namespace quenbrastile::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// How a line written to a pipe ends: in CR LF on Windows, as its text does.
const std::string kLineEnd = kOnWindows ? "\r\n" : "\n";

TEST_F(EndToEndTest, PipedAnswersWriteTheWholeCatalogue) {
  const Outcome outcome = RunProgram(dir_.path(), "1000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            kFirstPrompt + kLineEnd + kSecondPrompt + kLineEnd + kThirdPrompt + kLineEnd);
  const std::string catalogue = ReadWholeFile(Catalogue());
  EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '\n'), 20000);
  EXPECT_EQ(CatalogueMisfit(catalogue, 1000, 9000, 10000), "");
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

struct EdgeAnswers {
  const char* name;
  std::string input;
  long count;
  double minimum, maximum;
  friend void PrintTo(const EdgeAnswers& c, std::ostream* out) { *out << c.name; }
};

class AnEdgeAnswer : public EndToEndTest, public ::testing::WithParamInterface<EdgeAnswers> {};

TEST_P(AnEdgeAnswer, GivesTheCatalogueItDescribes) {
  const EdgeAnswers& c = GetParam();
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(dir_.path(), c.input);
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), c.count, c.minimum, c.maximum), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnEdgeAnswer,
    ::testing::Values(EdgeAnswers{"NoBodies", "0\n9000\n10000\n", 0, 9000, 10000},
                      EdgeAnswers{"ANegativeCount", "-3\n9000\n10000\n", 0, 9000, 10000},
                      EdgeAnswers{"OneBody", "1\n9000\n10000\n", 1, 9000, 10000},
                      EdgeAnswers{"BoundsTheOtherWayRound", "50\n10000\n9000\n", 50, 10000, 9000},
                      EdgeAnswers{"EqualBounds", "50\n9000\n9000\n", 50, 9000, 9000},
                      EdgeAnswers{"ARangeWiderThan32Bits", "50\n-2000000000\n2000000000\n", 50,
                                  -2e9, 2e9},
                      EdgeAnswers{"TheWidestBounds", "50\n-2147483648\n2147483647\n", 50,
                                  -2147483648.0, 2147483647},
                      // Blanks, a CRLF line and no final line end.
                      EdgeAnswers{"BlanksAndMixedLineEnds", "  +7 \r\n 1 \n 2", 7, 1, 2},
                      // 4096 characters, the most an answer may have, before
                      // a CRLF line end and after a byte-order mark.
                      EdgeAnswers{"TheLongestAnswerBeforeACrlf",
                                  std::string(4095, ' ') + "7\r\n1\r\n2\r\n", 7, 1, 2},
                      EdgeAnswers{"TheLongestAnswerAfterAByteOrderMark",
                                  "\xef\xbb\xbf" + std::string(4095, ' ') + "7\n1\n2\n", 7, 1, 2},
                      EdgeAnswers{"AnAnswersFileSavedByNotepad",
                                  "\xef\xbb\xbf"
                                  "7\r\n1\r\n2\r\n",
                                  7, 1, 2}),
    RowName());

// Input that ends names the question it left unanswered.
std::string Ended(const std::string& question) {
  return "quenbrastile: input ended with no answer to \"" + question + "\"; no catalogue written\n";
}

// Piped, nobody can mend a bad answer, and the next line would answer the
// wrong question: the first bad one ends the run, named with its line.
std::string Bad(int line, const std::string& what) {
  return "quenbrastile: the answer on line " + std::to_string(line) + " is " + what +
         "; no catalogue written\n";
}

struct BadInput {
  const char* name;
  std::string input;
  std::string message;  // the one line on standard error
  const char* last_prompt;
  friend void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }
};

class BadPipedInput : public EndToEndTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadPipedInput, LeavesTheEarlierCatalogueAndNothingElse) {
  const BadInput& c = GetParam();
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(dir_.path(), c.input);
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err, c.message);
  // The waiting prompt's line is ended, so the message starts on a line of its own.
  EXPECT_THAT(outcome.out, EndsWith(c.last_prompt + kLineEnd));
  EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BadPipedInput,
    ::testing::Values(
        BadInput{"NoAnswers", "", Ended("Number of asteroids"), kFirstPrompt},
        BadInput{"InputEndsAfterTheFirstAnswer", "1000\n", Ended("SemiMajorAxis minimum"),
                 kSecondPrompt},
        BadInput{"InputEndsAfterTheSecondAnswer", "1000\n9000\n", Ended("SemiMajorAxis maximum"),
                 kThirdPrompt},
        BadInput{"AWordFirst", "x\n1000\n9000\n10000\n", Bad(1, "not a whole number: \"x\""),
                 kFirstPrompt},
        BadInput{"AFractionALineAheadOfTheRest", "1000\n9000.5\n10000\n12000\n",
                 Bad(2, "not a whole number: \"9000.5\""), kSecondPrompt},
        BadInput{"TooLargeFor32Bits", "1000\n9000\n99999999999\n",
                 Bad(3, "not a whole number from -2147483648 to 2147483647: \"99999999999\""),
                 kThirdPrompt},
        BadInput{"AnEmptyLine", "3\n\n1\n2\n", Bad(2, "not a whole number: \"\""), kSecondPrompt},
        BadInput{"FiveThousandBlanksBeforeTheNumber", std::string(5000, ' ') + "3\n1\n2\n",
                 Bad(1, "longer than 4096 characters"), kFirstPrompt},
        BadInput{"OneCharacterPastTheLimitBeforeACrlf", std::string(4096, ' ') + "3\r\n1\n2\n",
                 Bad(1, "longer than 4096 characters"), kFirstPrompt},
        BadInput{"OneCharacterPastTheLimitAfterAByteOrderMark",
                 "\xef\xbb\xbf" + std::string(4096, ' ') + "3\n1\n2\n",
                 Bad(1, "longer than 4096 characters"), kFirstPrompt},
        // Notepad's empty "UTF-8 with BOM" file.
        BadInput{"AByteOrderMarkAlone", "\xef\xbb\xbf", Ended("Number of asteroids"),
                 kFirstPrompt}),
    RowName());

TEST_F(EndToEndTest, ADirectoryInTheCataloguesPlaceIsReported) {
  std::filesystem::create_directory(Catalogue());
  const Outcome outcome = RunProgram(dir_.path(), "1000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err,
            "quenbrastile: cannot replace Quenbrastile.ssc: " + std::string(kIsAFolder) + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(Catalogue()));
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

// A seed gives one catalogue, the same on every processor and system the
// suite runs on and in every later version: these values are xoshiro256**'s
// from SplitMix64's expansion of the seed, worked out apart from the program.
TEST_F(EndToEndTest, ASeedGivesTheSameCatalogueEverywhere) {
  const std::string answers = "2\n9000\n10000\n";
  const std::string expected = EntryText(1, {"5.720918844421385", "9731.444944332918",
                                             "239.75276708777545", "22.467131195089447"}) +
                               EntryText(2, {"7.850581478729637", "9366.124084501498",
                                             "318.23292817812046", "13.531075434130608"});
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--seed", "20261231"},
                                                    {"--seed=20261231"},
                                                    {"--seed", "20261231", "--"}}) {
    SCOPED_TRACE(arguments.front());
    const Outcome outcome = RunProgram(dir_.path(), answers, arguments);
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    EXPECT_EQ(ReadWholeFile(Catalogue()), expected);
  }
  ASSERT_EQ(RunProgram(dir_.path(), answers, {"--seed", "20261230"}).ending, Exited(0));
  EXPECT_NE(ReadWholeFile(Catalogue()), expected) << "another seed, the same catalogue";
  // Without a seed, every run draws afresh.
  ASSERT_EQ(RunProgram(dir_.path(), answers).ending, Exited(0));
  const std::string first = ReadWholeFile(Catalogue());
  ASSERT_EQ(RunProgram(dir_.path(), answers, {"--"}).ending, Exited(0));
  EXPECT_NE(ReadWholeFile(Catalogue()), first);
}

// An argument as the system's users read it quoted: in a POSIX shell's
// single quotes, or in Windows' double quotes.
std::string Quoted(const std::string& argument) {
  const char quote = kOnWindows ? '"' : '\'';
  return quote + argument + quote;
}

std::string BadSeed(const std::string& seed) {
  return "quenbrastile: invalid seed " + Quoted(seed) +
         ": a whole number from 0 to 18446744073709551615 is needed; try 'quenbrastile --help'\n";
}

const std::string kUnknown = "quenbrastile: unrecognized argument " + Quoted("--frobnicate") +
                             "; try 'quenbrastile --help'\n";

std::string Complaint(const std::string& what) {
  return "quenbrastile: " + what + "; try 'quenbrastile --help'\n";
}

std::string Unknown(const std::string& argument) {
  return Complaint("unrecognized argument " + Quoted(argument));
}

struct Arguments {
  const char* name;
  std::vector<std::string> arguments;
  Ending ending;
  std::string out_start;  // standard output starts with this
  std::string err;
  friend void PrintTo(const Arguments& c, std::ostream* out) { *out << c.name; }
};

class ACommandLine : public EndToEndTest, public ::testing::WithParamInterface<Arguments> {};

TEST_P(ACommandLine, IsAnsweredWithoutPromptingOrTouchingAFile) {
  const Arguments& c = GetParam();
  // Answers are there to read: a run that started would write a catalogue.
  const Outcome outcome = RunProgram(dir_.path(), "5\n9000\n10000\n", c.arguments);
  EXPECT_EQ(outcome.ending, c.ending);
  EXPECT_THAT(outcome.out, StartsWith(c.out_start));
  if (c.out_start.empty()) {
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_THAT(outcome.out, Not(HasSubstr(kFirstPrompt))) << "it prompted";
  EXPECT_TRUE(DirectoryEntries().empty()) << "it touched a file";
}

// What Windows users type first asks for the help there, and is unknown elsewhere.
Arguments WindowsHelp(const char* name, const char* form) {
  if (kOnWindows) return {name, {form}, Exited(0), "Usage: quenbrastile", ""};
  return {name,
          {form},
          Exited(2),
          "",
          form[0] == '/' ? Complaint("extra operand '" + std::string(form) + "'") : Unknown(form)};
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ACommandLine,
    ::testing::Values(
        Arguments{
            "Help",
            {"--help"},
            Exited(0),
            std::string("Usage: quenbrastile [--seed N] [-C DIR] | --where | --help | --version") +
                (kOnWindows ? "\r\n" : "\n"),
            ""},
        Arguments{"Version",
                  {"--version"},
                  Exited(0),
                  std::string("quenbrastile " QUENBRASTILE_VERSION) + (kOnWindows ? "\r\n" : "\n"),
                  ""},
        Arguments{"VersionAndHelp", {"--version", "--help"}, Exited(0), "Usage: quenbrastile", ""},
        WindowsHelp("SlashQuestionMark", "/?"), WindowsHelp("DashQuestionMark", "-?"),
        Arguments{"Unknown", {"--frobnicate"}, Exited(2), "", kUnknown},
        Arguments{"HelpAndUnknown", {"--help", "--frobnicate"}, Exited(2), "", kUnknown},
        Arguments{"ShortHelp", {"-h"}, Exited(0), "Usage: quenbrastile", ""},
        Arguments{"AnOptionAfterTheEndOfOptions",
                  {"--", "--seed", "5"},
                  Exited(2),
                  "",
                  Complaint("extra operand " + Quoted("--seed"))},
        Arguments{"AnOperand",
                  {"answers.txt"},
                  Exited(2),
                  "",
                  Complaint("extra operand " + Quoted("answers.txt"))},
        Arguments{"SeedWithoutANumber",
                  {"--seed"},
                  Exited(2),
                  "",
                  "quenbrastile: option '--seed' needs a number; try 'quenbrastile --help'\n"},
        Arguments{"AWordForASeed", {"--seed", "abc"}, Exited(2), "", BadSeed("abc")},
        Arguments{"ANegativeSeed", {"--seed", "-1"}, Exited(2), "", BadSeed("-1")},
        Arguments{"ASeedPast64Bits",
                  {"--seed=18446744073709551616"},
                  Exited(2),
                  "",
                  BadSeed("18446744073709551616")},
        Arguments{"AnEmptySeedBeforeHelp", {"--seed=", "--help"}, Exited(2), "", BadSeed("")},
        Arguments{"TwoSeeds",
                  {"--seed", "5", "--seed", "6"},
                  Exited(2),
                  "",
                  "quenbrastile: option '--seed' given twice; try 'quenbrastile --help'\n"}),
    RowName());

TEST_F(EndToEndTest, TheHelpNamesThePromptsAndTheExitStatuses) {
  const std::string help = RunProgram(dir_.path(), "", {"--help"}).out;
  for (const char* prompt : {kFirstPrompt, kSecondPrompt, kThirdPrompt}) {
    const std::string shown(prompt, std::string_view(prompt).size() - 1);  // without its blank
    EXPECT_THAT(help, HasSubstr("  " + shown + (kOnWindows ? "\r\n" : "\n")));
  }
  for (const char* status : {"  0 ", "  1 ", "  2 ", kOnWindows ? "  -1073741510 " : "  128+N "}) {
    EXPECT_THAT(help, HasSubstr(status));
  }
}

}  // namespace
}  // namespace quenbrastile::testing
