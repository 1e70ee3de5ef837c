#include "platform/writer_thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <cstring>
#include <vector>

#include "testing/posix/holdable_signals.h"

namespace quenbrastile::platform {
namespace {

sigset_t MaskOfThisThread() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

// Every interrupt, stop and job-control signal reaches the main line; a
// fault the thread itself raises stays its own, where it can be handled.
TEST(StartThreadWithoutInterrupts, BlocksEverySignalButFaultsAndLeavesTheCallerAsItWas) {
  const sigset_t before = MaskOfThisThread();
  sigset_t seen;
  StartThreadWithoutInterrupts([&seen] { seen = MaskOfThisThread(); }).join();

  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGTTIN, SIGTTOU, SIGXFSZ}) {
    EXPECT_TRUE(sigismember(&seen, signal_number)) << strsignal(signal_number);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    if (!testing::Holdable(number)) continue;  // none can hold it here, nor send it
    EXPECT_TRUE(sigismember(&seen, number)) << "SIGRTMIN+" << number - SIGRTMIN;
  }
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    EXPECT_FALSE(sigismember(&seen, fault)) << strsignal(fault);
  }
  const sigset_t after = MaskOfThisThread();
  for (int number = 1; number < NSIG; ++number) {
    EXPECT_EQ(sigismember(&after, number), sigismember(&before, number)) << strsignal(number);
  }
}

// The processors a thread pinned to `cpus` may use, as the function counts them.
int CountedWhenPinnedTo(const std::vector<std::size_t>& cpus) {
  int counted = 0;
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const std::size_t cpu : cpus) CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) return;
    counted = ProcessorsThisRunMayUse();
  }).join();
  return counted;
}

TEST(ProcessorsThisRunMayUse, CountsWhatTheAffinityAllows) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0) << std::strerror(errno);
  std::vector<std::size_t> cpus;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  EXPECT_EQ(CountedWhenPinnedTo({cpus[0]}), 1);
  if (cpus.size() < 2) GTEST_SKIP() << "this test may run on one processor only";
  EXPECT_EQ(CountedWhenPinnedTo(cpus), 2);
}

}  // namespace
}  // namespace quenbrastile::platform
