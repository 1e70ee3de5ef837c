#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace quenbrastile::platform {
namespace {

// Runs `step` on a thread of its own and says whether it finished within a
// generous deadline; a thread that never does is left behind, blocked.
template <typename Step>
bool FinishesOnItsOwnThread(Step step) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, step] {
    step();
    done->set_value();
  }).detach();
  return finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

TEST(InterruptsDeferred, NestsOnOneThreadAndIsFreeForOthersOnceAllHaveEnded) {
  // A step that defers inside another step's deferral.
  ASSERT_TRUE(FinishesOnItsOwnThread([] {
    InterruptsDeferred outer;
    { InterruptsDeferred inner; }
    InterruptsDeferred again;
  })) << "a second deferral on the same thread never returned";
  // All of them gone, another thread defers in turn.
  EXPECT_TRUE(FinishesOnItsOwnThread([] { InterruptsDeferred later; }))
      << "the deferrals left interrupts deferred";
}

}  // namespace
}  // namespace quenbrastile::platform
