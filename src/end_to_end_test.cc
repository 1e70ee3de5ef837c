// Runs the built program as a user would, its answers piped in, in a fresh
// temporary directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_program.h"

namespace quenbrastile::testing {
namespace {

// Feeds answers to the built program through RunProgram in the fixture's directory, then checks
// how it ended, what it printed and what it left on disk. CatalogueMisfit holds the written file
// against the count, minimum and maximum expected. Some tests first plant an earlier catalogue, or
// a directory of the same name, to see whether a run replaces it or leaves it alone.
TEST_F(EndToEndTest, PipedAnswersWriteTheWholeCatalogue) {
  const Outcome outcome = RunProgram(dir_.path(), "1000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            std::string(kFirstPrompt) + "\n" + kSecondPrompt + "\n" + kThirdPrompt + "\n");
  const std::string catalogue = ReadWholeFile(Catalogue());
  // 1000 entries at 20 lines each.
  EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '\n'), 20000);
  EXPECT_EQ(CatalogueMisfit(catalogue, 1000, 9000, 10000), "");
  // Nothing may remain beside the catalogue, such as a partly written file under another name.
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

TEST_F(EndToEndTest, EdgeAnswersGiveTheCatalogueTheyDescribe) {
  // `count` is what the catalogue must hold, not what was typed: -3 gives 0. The bounds go to the
  // check in the order typed, even when the first is the larger.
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
  };
  for (const auto& c : cases) {
    // The rows share one directory, so this keeps a row from starting with the catalogue of the
    // row before.
    PutEarlierCatalogue();
    const Outcome outcome = RunProgram(dir_.path(), c.input);
    EXPECT_EQ(outcome.ending, Exited(0)) << c.input << outcome.err;
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), c.count, c.minimum, c.maximum), "")
        << c.input;
  }
}

TEST_F(EndToEndTest, BadAnswersAreAskedAgain) {
  // The first question refuses abc, 12abc, 99999999999 and the empty line, then takes 3: five
  // prompts. The second refuses nine and takes 9000: two. The third takes 10000 at once.
  const Outcome outcome =
      RunProgram(dir_.path(), "abc\n12abc\n99999999999\n\n3\nnine\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(CountOf(outcome.out, kFirstPrompt), 5);
  EXPECT_EQ(CountOf(outcome.out, kSecondPrompt), 2);
  EXPECT_EQ(CountOf(outcome.out, kThirdPrompt), 1);
  EXPECT_EQ(CountOf(outcome.out, "Please type a whole number"), 5);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

TEST_F(EndToEndTest, FailuresLeaveTheEarlierCatalogueAndNothingElse) {
  // Shared by all the rows, since each runs out of input while a question is open. In the last, x
  // is refused, 1000 taken and y refused, so the input ends at the second question.
  const std::string ended =
      "quenbrastile: input ended before an answer was given; no catalogue written\n";
  const struct {
    const char* name;
    const char* input;
    std::string message;  // the one line on standard error
  } cases[] = {
      {"no answers", "", ended},
      {"input ends after the first answer", "1000\n", ended},
      {"input ends after the second answer", "1000\n9000\n", ended},
      {"input ends after bad answers", "x\n1000\ny\n", ended},
  };
  for (const auto& c : cases) {
    PutEarlierCatalogue();
    const Outcome outcome = RunProgram(dir_.path(), c.input);
    EXPECT_EQ(outcome.ending, Exited(1)) << c.name;
    EXPECT_EQ(outcome.err, c.message) << c.name;
    EXPECT_EQ(ReadWholeFile(Catalogue()), kEarlierCatalogue) << c.name;
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"}) << c.name;
  }
}

// All three answers are good here, so it is the directory that makes the run fail.
TEST_F(EndToEndTest, ADirectoryInTheCataloguesPlaceIsReported) {
  std::filesystem::create_directory(Catalogue());
  const Outcome outcome = RunProgram(dir_.path(), "1000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err, "quenbrastile: cannot replace Quenbrastile.ssc: Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_empty(Catalogue()));
  // The one entry is the directory itself: the failed run leaves no file of its own beside it.
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

}  // namespace
}  // namespace quenbrastile::testing
