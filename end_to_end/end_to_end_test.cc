// Runs the built program as a user would, its answers piped in, in a fresh
// temporary directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end/harness.h"
#include "testing/system_words.h"

namespace quenbrastile::testing {
namespace {

TEST_F(EndToEndTest, PipedAnswersWriteTheWholeCatalogue) {
  const Outcome outcome = RunProgram(dir_.path(), "1000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            std::string(kFirstPrompt) + "\n" + kSecondPrompt + "\n" + kThirdPrompt + "\n");
  const std::string catalogue = ReadWholeFile(Catalogue());
  EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '\n'), 20000);
  EXPECT_EQ(CatalogueMisfit(catalogue, 1000, 9000, 10000), "");
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

TEST_F(EndToEndTest, EdgeAnswersGiveTheCatalogueTheyDescribe) {
  const struct {
    const char* input;
    long count;
    double minimum, maximum;
  } cases[] = {
      {"0\n9000\n10000\n", 0, 9000, 10000},
      {"-3\n9000\n10000\n", 0, 9000, 10000},
      {"1\n9000\n10000\n", 1, 9000, 10000},
      {"50\n10000\n9000\n", 50, 10000, 9000},
      {"50\n9000\n9000\n", 50, 9000, 9000},
      {"50\n-2000000000\n2000000000\n", 50, -2e9, 2e9},
      {"50\n-2147483648\n2147483647\n", 50, -2147483648.0, 2147483647},
      {"  +7 \r\n 1 \n 2", 7, 1, 2},  // blanks, a CRLF line and no final line end
      {"\xef\xbb\xbf"
       "7\r\n1\r\n2\r\n",
       7, 1, 2},  // an answers file saved by Notepad
  };
  for (const auto& c : cases) {
    PutEarlierCatalogue();
    const Outcome outcome = RunProgram(dir_.path(), c.input);
    EXPECT_EQ(outcome.ending, Exited(0)) << c.input << outcome.err;
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), c.count, c.minimum, c.maximum), "")
        << c.input;
  }
}

TEST_F(EndToEndTest, FailuresLeaveTheEarlierCatalogueAndNothingElse) {
  const auto ended = [](const std::string& question) {
    return "quenbrastile: input ended with no answer to \"" + question +
           "\"; no catalogue written\n";
  };
  // Piped, nobody can mend a bad answer, and the next line would answer the
  // wrong question: the first bad one ends the run, named with its line.
  const auto bad = [](int line, const std::string& what) {
    return "quenbrastile: the answer on line " + std::to_string(line) + " is " + what +
           "; no catalogue written\n";
  };
  const struct {
    const char* name;
    std::string input;
    std::string message;  // the one line on standard error
    const char* last_prompt;
  } cases[] = {
      {"no answers", "", ended("Number of asteroids"), kFirstPrompt},
      {"input ends after the first answer", "1000\n", ended("SemiMajorAxis minimum"),
       kSecondPrompt},
      {"input ends after the second answer", "1000\n9000\n", ended("SemiMajorAxis maximum"),
       kThirdPrompt},
      {"a word first", "x\n1000\n9000\n10000\n", bad(1, "not a whole number: \"x\""), kFirstPrompt},
      {"a fraction, a line ahead of the rest", "1000\n9000.5\n10000\n12000\n",
       bad(2, "not a whole number: \"9000.5\""), kSecondPrompt},
      {"too large for 32 bits", "1000\n9000\n99999999999\n",
       bad(3, "not a whole number from -2147483648 to 2147483647: \"99999999999\""), kThirdPrompt},
      {"an empty line", "3\n\n1\n2\n", bad(2, "not a whole number: \"\""), kSecondPrompt},
      {"5,000 blanks before the number", std::string(5000, ' ') + "3\n1\n2\n",
       bad(1, "longer than 4096 characters"), kFirstPrompt},
  };
  for (const auto& c : cases) {
    PutEarlierCatalogue();
    const Outcome outcome = RunProgram(dir_.path(), c.input);
    EXPECT_EQ(outcome.ending, Exited(1)) << c.name;
    EXPECT_EQ(outcome.err, c.message) << c.name;
    // The waiting prompt's line is ended, so the message starts on a line of its own.
    EXPECT_TRUE(outcome.out.ends_with(std::string(c.last_prompt) + "\n")) << c.name << outcome.out;
    EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue())) << c.name;
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"}) << c.name;
  }
}

TEST_F(EndToEndTest, ADirectoryInTheCataloguesPlaceIsReported) {
  std::filesystem::create_directory(Catalogue());
  const Outcome outcome = RunProgram(dir_.path(), "1000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err,
            "quenbrastile: cannot replace Quenbrastile.ssc: " + std::string(kIsAFolder) + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(Catalogue()));
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

std::string BadSeed(const std::string& seed) {
  return "quenbrastile: invalid seed '" + seed +
         "': a whole number from 0 to 18446744073709551615 is needed; try 'quenbrastile --help'\n";
}

// An entry as the template has it, with its drawn values' text.
std::string Entry(int index, const char* radius, const char* orbit, const char* anomaly,
                  const char* period) {
  return "\"ring-asteroid " + std::to_string(index) +
         "\" \"Sol/Venus\"\n{\n\n          Texture \"asteroid.jpg\"\n          Mesh "
         "\"asteroid.cms\"\n          Radius " +
         radius + "\n\n          EllipticalOrbit\n          {\n          Period          735\n" +
         "          SemiMajorAxis   " + orbit +
         "\n          Eccentricity    0.0\n          Inclination     148\n"
         "          MeanAnomaly     " +
         anomaly + "\n          }\n\n          RotationPeriod  " + period +
         "\n          Albedo 0.1\n}\n\n";
}

// A seed gives one catalogue, the same on every processor and system the
// suite runs on and in every later version: these values are xoshiro256**'s
// from SplitMix64's expansion of the seed, worked out apart from the program.
TEST_F(EndToEndTest, ASeedGivesTheSameCatalogueEverywhere) {
  const std::string answers = "2\n9000\n10000\n";
  const std::string expected = Entry(1, "5.720918844421385", "9731.444944332918",
                                     "239.75276708777545", "22.467131195089447") +
                               Entry(2, "7.850581478729637", "9366.124084501498",
                                     "318.23292817812046", "13.531075434130608");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--seed", "20261231"}, {"--seed=20261231"}}) {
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
  ASSERT_EQ(RunProgram(dir_.path(), answers).ending, Exited(0));
  EXPECT_NE(ReadWholeFile(Catalogue()), first);
}

TEST_F(EndToEndTest, TheCommandLineIsAnsweredWithoutPromptingOrTouchingAFile) {
  const std::string unknown =
      "quenbrastile: unrecognized argument '--frobnicate'; "
      "try 'quenbrastile --help'\n";
  const struct {
    std::vector<std::string> arguments;
    Ending ending;
    std::string out_start;  // standard output starts with this
    std::string err;
  } cases[] = {
      {{"--help"}, Exited(0), "Usage: quenbrastile [--seed N] | --help | --version\n", ""},
      {{"--version"}, Exited(0), "quenbrastile " QUENBRASTILE_VERSION "\n", ""},
      {{"--version", "--help"}, Exited(0), "Usage: quenbrastile", ""},
      {{"--frobnicate"}, Exited(2), "", unknown},
      {{"--help", "--frobnicate"}, Exited(2), "", unknown},
      {{"-h"},
       Exited(2),
       "",
       "quenbrastile: unrecognized argument '-h'; try 'quenbrastile --help'\n"},
      {{"--seed"},
       Exited(2),
       "",
       "quenbrastile: option '--seed' needs a number; try 'quenbrastile --help'\n"},
      {{"--seed", "abc"}, Exited(2), "", BadSeed("abc")},
      {{"--seed", "-1"}, Exited(2), "", BadSeed("-1")},
      {{"--seed=18446744073709551616"}, Exited(2), "", BadSeed("18446744073709551616")},
      {{"--seed=", "--help"}, Exited(2), "", BadSeed("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    // Answers are there to read: a run that started would write a catalogue.
    const Outcome outcome = RunProgram(dir_.path(), "5\n9000\n10000\n", c.arguments);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.out.rfind(c.out_start, 0), 0u) << outcome.out;
    if (c.out_start.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out.find(kFirstPrompt), std::string::npos) << "it prompted";
    EXPECT_TRUE(DirectoryEntries().empty()) << "it touched a file";
  }
}

TEST_F(EndToEndTest, TheHelpNamesThePromptsAndTheExitStatuses) {
  const std::string help = RunProgram(dir_.path(), "", {"--help"}).out;
  for (const char* prompt : {kFirstPrompt, kSecondPrompt, kThirdPrompt}) {
    const std::string shown(prompt, std::string_view(prompt).size() - 1);  // without its blank
    EXPECT_NE(help.find("  " + shown + "\n"), std::string::npos) << shown;
  }
  for (const char* status : {"  0 ", "  1 ", "  2 ", "  128+N "}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace quenbrastile::testing
