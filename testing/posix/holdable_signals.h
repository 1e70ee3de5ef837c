#pragma once

// Whether this system lets a thread hold `number` at all: under an emulator
// (qemu-user) the last real-time signals are the emulator's own, and never
// enter a program's mask, nor reach it.

#include <signal.h>

namespace quenbrastile::testing {

inline bool Holdable(int number) {
  sigset_t all, before, held;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_sigmask(SIG_SETMASK, &before, &held);  // `held`: the full mask as it was taken
  return sigismember(&held, number) == 1;
}

}  // namespace quenbrastile::testing
