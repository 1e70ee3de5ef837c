#include "platform/writer_thread.h"

#include <windows.h>

#include <bit>
#include <utility>

namespace quenbrastile::platform {

int ProcessorsThisRunMayUse() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  // Both masks are empty where the process has threads in several
  // processor groups: more than 64 processors.
  if (process == 0) return 64;
  return std::popcount(static_cast<unsigned long long>(process));
}

// Console events come on a thread the system starts for each, never on
// this one.
std::thread StartThreadWithoutInterrupts(std::function<void()> work) {
  return std::thread(std::move(work));
}

}  // namespace quenbrastile::platform
