// Signals sent to the built program while it prompts or writes: what it
// undoes, how it ends, and what it leaves in the folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

// The seed the delays are drawn from: QUENBRASTILE_TEST_SEED's, to replay a
// failed sweep, or a fresh one.
std::uint32_t DelaySeed() {
  if (const char* given = std::getenv("QUENBRASTILE_TEST_SEED")) {
    return static_cast<std::uint32_t>(std::stoul(given));
  }
  return std::random_device{}();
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
  // Each delay a share of that run time, so that a seed replayed on a
  // faster or slower machine signals at the same moments of the run.
  const std::uint32_t seed = DelaySeed();
  SCOPED_TRACE("delays drawn from seed " + std::to_string(seed) + " as shares of " +
               std::to_string(run_us.count()) +
               " us; QUENBRASTILE_TEST_SEED=" + std::to_string(seed) + " draws them again");
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> share_of_a_run(0, 2);
  int completed = 0, stopped = 0;
  for (int run = 0; run < 150; ++run) {
    const auto delay = std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(
        share_of_a_run(random) * static_cast<double>(run_us.count())));
    SCOPED_TRACE("run " + std::to_string(run) + ", SIGTERM after " + std::to_string(delay.count()) +
                 " us");
    PutEarlierCatalogue();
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
