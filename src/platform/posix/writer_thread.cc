#include "platform/writer_thread.h"

#include <sched.h>
#include <signal.h>

#include <utility>

namespace quenbrastile::platform {

int ProcessorsThisRunMayUse() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Fails only where the system has more processors than the set holds:
  // then there are many.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return CPU_SETSIZE;
  const int count = CPU_COUNT(&allowed);
  return count > 0 ? count : 1;
}

std::thread StartThreadWithoutInterrupts(std::function<void()> work) {
  // A new thread inherits its creator's mask: blocked around its creation,
  // it takes none from its first instruction on.
  sigset_t blocked;
  sigfillset(&blocked);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&blocked, fault);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  struct MaskRestored {
    const sigset_t& mask;
    ~MaskRestored() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restored{before};
  return std::thread(std::move(work));
}

}  // namespace quenbrastile::platform
