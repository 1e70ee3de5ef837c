// Two runs of the built program in one folder at once: they take turns,
// and each one's status says what it left in the folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

constexpr const char* kRefused =
    "quenbrastile: cannot replace Quenbrastile.ssc: another run is writing the same catalogue; "
    "run again once it has finished\n";
constexpr const char* kWaiting =
    "quenbrastile: another run is writing Quenbrastile.ssc; waiting for it to finish";

// How often `text` occurs in `in`.
std::size_t Occurrences(const std::string& in, const std::string& text) {
  std::size_t count = 0;
  for (auto at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

struct Answering {
  const char* name;
  bool at_a_terminal;  // else piped
  friend void PrintTo(const Answering& c, std::ostream* out) { *out << c.name; }
};

// One run writing, held stopped there: a second run at a terminal waits
// for it, and one with its answers piped ends at once, changing nothing.
// The first then killed outright, the second is not held up by it.
class WhileAnotherRunWrites : public PosixEndToEndTest,
                              public ::testing::WithParamInterface<Answering> {};

TEST_P(WhileAnotherRunWrites, ASecondRunWaitsAtATerminalOrEndsAtOnceWhenPiped) {
  PutEarlierCatalogue();
  Running first(dir_.path(), Launch{.input = kManyAnswers});
  ASSERT_TRUE(UntilWritingIn(first.pid(), dir_.path()));
  kill(first.pid(), SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(first.pid()));

  const char* answers = "5\n9000\n10000\n";
  if (GetParam().at_a_terminal) {
    Running second(dir_.path(), Launch{.input = answers, .terminal = Terminal{}});
    ASSERT_TRUE(second.Shows(kWaiting));
    EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
    kill(first.pid(), SIGKILL);
    EXPECT_EQ(first.End().ending, KilledBy(SIGKILL));
    const Outcome outcome = second.End();
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.out;
    EXPECT_EQ(Occurrences(outcome.out, kWaiting), 1u) << outcome.out;
  } else {
    const Outcome refused = RunProgram(dir_.path(), answers);
    EXPECT_EQ(refused.ending, Exited(1));
    EXPECT_EQ(refused.err, kRefused);
    EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
    kill(first.pid(), SIGKILL);
    EXPECT_EQ(first.End().ending, KilledBy(SIGKILL));
    const Outcome outcome = RunProgram(dir_.path(), answers);
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 5, 9000, 10000), "");
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

INSTANTIATE_TEST_SUITE_P(TwoRuns, WhileAnotherRunWrites,
                         ::testing::Values(Answering{"AtATerminal", true},
                                           Answering{"Piped", false}),
                         RowName());

// The wait is open to interrupts: Ctrl-C ends it, and the run, as at any
// other moment before the new file is made, with nothing made.
TEST_F(PosixEndToEndTest, AnInterruptEndsTheWaitForAnotherRun) {
  PutEarlierCatalogue();
  Running first(dir_.path(), Launch{.input = kManyAnswers});
  ASSERT_TRUE(UntilWritingIn(first.pid(), dir_.path()));
  kill(first.pid(), SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(first.pid()));
  Running second(dir_.path(), Launch{.input = "5\n9000\n10000\n", .terminal = Terminal{}});
  ASSERT_TRUE(second.Shows(kWaiting));
  kill(second.pid(), SIGINT);
  const Outcome outcome = second.End();
  EXPECT_EQ(outcome.ending, KilledBy(SIGINT)) << outcome.out;
  EXPECT_EQ(Occurrences(outcome.out, "quenbrastile: stopped by SIGINT; no catalogue written"), 1u)
      << outcome.out;
  kill(first.pid(), SIGKILL);
  EXPECT_EQ(first.End().ending, KilledBy(SIGKILL));
  ExpectOnlyTheEarlierCatalogue();
}

struct Pair {
  const char* name;
  bool at_a_terminal;  // else piped
  bool second_answers_first;
  friend void PrintTo(const Pair& c, std::ostream* out) { *out << c.name; }
};

// Each order of each row is tried this often: a hundred pairs, piped and
// at a terminal.
constexpr int kPairs = 50;

// Two runs given their last answer at the same moment, either one first,
// again and again. Whichever way they meet, each status must say what the
// folder holds: the catalogue of a run that ended 0, whole; one that was
// refused changed nothing, one that waited wrote last; and nothing else.
class TwoRunsAtOnce : public PosixEndToEndTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(TwoRunsAtOnce, TakeTurnsAndEachStatusSaysWhatTheFolderHolds) {
  const Pair& c = GetParam();
  // Told apart by their counts.
  constexpr long kFirstCount = 2000, kSecondCount = 2001;
  const auto launch = [&] {
    return c.at_a_terminal ? Launch{.terminal = Terminal{}} : Launch{.keep_input_open = true};
  };
  int met = 0;  // pairs where one run found the other holding the lock
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair + 1));
    PutEarlierCatalogue();
    Running first(dir_.path(), launch()), second(dir_.path(), launch());
    ASSERT_TRUE(first.Type(std::to_string(kFirstCount) + "\n9000\n"));
    ASSERT_TRUE(second.Type(std::to_string(kSecondCount) + "\n9000\n"));
    ASSERT_TRUE(first.Shows(kThirdPrompt));
    ASSERT_TRUE(second.Shows(kThirdPrompt));
    Running& one = c.second_answers_first ? second : first;
    Running& other = c.second_answers_first ? first : second;
    ASSERT_TRUE(one.Type("10000\n"));
    ASSERT_TRUE(other.Type("10000\n"));
    const Outcome firsts = first.End(), seconds = second.End();

    long expected = 0;  // the count of the catalogue there must be; 0 for either
    if (c.at_a_terminal) {
      EXPECT_EQ(firsts.ending, Exited(0)) << firsts.out;
      EXPECT_EQ(seconds.ending, Exited(0)) << seconds.out;
      const std::size_t first_waited = Occurrences(firsts.out, kWaiting);
      const std::size_t second_waited = Occurrences(seconds.out, kWaiting);
      EXPECT_LE(first_waited + second_waited, 1u) << firsts.out << "\n---\n" << seconds.out;
      if (first_waited == 1) expected = kFirstCount;
      if (second_waited == 1) expected = kSecondCount;
    } else {
      for (const Outcome* outcome : {&firsts, &seconds}) {
        if (outcome->ending == Exited(1)) {
          EXPECT_EQ(outcome->err, kRefused);
        } else {
          EXPECT_EQ(outcome->ending, Exited(0)) << outcome->err;
          EXPECT_EQ(outcome->err, "");
        }
      }
      EXPECT_FALSE(firsts.ending == Exited(1) && seconds.ending == Exited(1));
      if (firsts.ending == Exited(1)) expected = kSecondCount;
      if (seconds.ending == Exited(1)) expected = kFirstCount;
    }
    if (expected != 0) ++met;
    const std::string catalogue = ReadWholeFile(Catalogue());
    if (expected != 0) {
      EXPECT_EQ(CatalogueMisfit(catalogue, expected, 9000, 10000), "");
    } else {
      EXPECT_TRUE(CatalogueMisfit(catalogue, kFirstCount, 9000, 10000).empty() ||
                  CatalogueMisfit(catalogue, kSecondCount, 9000, 10000).empty())
          << "neither run's catalogue, whole";
    }
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
    if (HasFailure()) break;
  }
  std::cout << "[ pairs   ] " << met << " of " << kPairs << " met at the lock\n";
  // Each pair is given its last answers together, so most meet there; a
  // build with no lock meets in none.
  EXPECT_GE(met, kPairs / 5) << "too few pairs met at the lock for the race to mean anything";
}

INSTANTIATE_TEST_SUITE_P(TwoRuns, TwoRunsAtOnce,
                         ::testing::Values(Pair{"PipedFirstAnswersFirst", false, false},
                                           Pair{"PipedSecondAnswersFirst", false, true},
                                           Pair{"AtATerminalFirstAnswersFirst", true, false},
                                           Pair{"AtATerminalSecondAnswersFirst", true, true}),
                         RowName());

}  // namespace
}  // namespace quenbrastile::testing
