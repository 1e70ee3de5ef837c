// Signals sent to the built program while it prompts or writes: what it
// undoes, how it ends, and what it leaves in the folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(PosixEndToEndTest, AnInterruptUndoesTheRunAndThenKillsItByTheSameSignal) {
  const struct {
    const char* name;
    int signal_number;
    bool while_writing;  // else at the first prompt
  } cases[] = {
      {"SIGINT", SIGINT, true}, {"SIGQUIT", SIGQUIT, true}, {"SIGTERM", SIGTERM, true},
      {"SIGHUP", SIGHUP, true}, {"SIGINT", SIGINT, false},  {"SIGTERM", SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.while_writing ? " while writing" : " while prompting"));
    PutEarlierCatalogue();
    Launch launch;
    if (c.while_writing) {
      launch.input = kManyAnswers;
      launch.meanwhile = SignalWhileWriting(c.signal_number);
    } else {
      launch.keep_input_open = true;
      launch.meanwhile = SignalAtFirstPrompt(c.signal_number);
    }
    const Outcome outcome = RunProgram(dir_.path(), launch);
    EXPECT_EQ(outcome.ending, KilledBy(c.signal_number));
    EXPECT_EQ(outcome.err, StoppedBy(c.name));
    ExpectOnlyTheEarlierCatalogue();
  }
}

TEST_F(PosixEndToEndTest, ASignalIgnoredAtTheStartStaysIgnored) {
  constexpr long kCount = 100000;
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    PutEarlierCatalogue();
    const Outcome outcome =
        RunProgram(dir_.path(), Launch{.input = std::to_string(kCount) + "\n9000\n10000\n",
                                       .ignored_signal = signal_number,
                                       .meanwhile = SignalWhileWriting(signal_number)});
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Whole: every line there, up to the last entry (other tests check the lines themselves).
    const std::string catalogue = ReadWholeFile(Catalogue());
    EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '\n'), 20 * kCount);
    EXPECT_NE(catalogue.find("\n\"ring-asteroid " + std::to_string(kCount) + "\" \"Sol/Venus\"\n"),
              std::string::npos);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

// However late the signal comes, the status tells the truth: 0 with the new
// catalogue whole in place, or death by the signal with the earlier one
// untouched, and nothing else left in the folder either way.
TEST_F(PosixEndToEndTest, ASignalAtAnyMomentLeavesOneCatalogueOrTheOtherAndSaysWhich) {
  constexpr long kCount = 2000;
  const std::string answers = std::to_string(kCount) + "\n9000\n10000\n";
  // Spread the signals over the whole of a run, from its start to well past
  // its end, however long the slowest of a few runs took.
  std::chrono::microseconds run_us{0};
  for (int run = 0; run < 3; ++run) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProgram(dir_.path(), answers).ending, Exited(0));
    run_us = std::max(run_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - started));
  }
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::chrono::microseconds::rep> delay_us(0, run_us.count() * 2);
  int completed = 0, stopped = 0;
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    PutEarlierCatalogue();
    const auto delay = std::chrono::microseconds(delay_us(random));
    const Outcome outcome = RunProgram(
        dir_.path(), Launch{.input = answers, .meanwhile = [delay](pid_t pid, const std::string&) {
                              std::this_thread::sleep_for(delay);
                              kill(pid, SIGTERM);
                              return true;
                            }});
    if (outcome.ending == Exited(0)) {
      ++completed;
      EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), kCount, 9000, 10000), "");
    } else {
      ++stopped;
      EXPECT_EQ(outcome.ending, KilledBy(SIGTERM)) << outcome.err;
      EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()))
          << "stopped by the signal, yet the catalogue changed";
    }
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
  // Both kinds of ending came up, or the sweep missed the moments that matter.
  EXPECT_GT(completed, 0);
  EXPECT_GT(stopped, 0);
}

TEST_F(PosixEndToEndTest, BeingKilledOutrightLeavesNothingBehind) {
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.input = kManyAnswers, .meanwhile = SignalWhileWriting(SIGKILL)});
  EXPECT_EQ(outcome.ending, KilledBy(SIGKILL));
  ExpectOnlyTheEarlierCatalogue();
}

}  // namespace
}  // namespace quenbrastile::testing
