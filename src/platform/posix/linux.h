#pragma once

// The calls only Linux has, each behind the one guard, __linux__, with
// what a port elsewhere gets in their place.

#include <signal.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif

namespace quenbrastile::platform {

// A descriptor readable while one of `signals` is pending (signalfd); -1
// elsewhere, where a wait for one is bounded instead.
inline int WatchSignals(const sigset_t& signals) {
#ifdef __linux__
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
#else
  static_cast<void>(signals);
  return -1;
#endif
}

}  // namespace quenbrastile::platform
