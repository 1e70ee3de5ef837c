#pragma once

#include <functional>
#include <thread>

namespace quenbrastile::platform {

// What each system supplies for the catalogue's writer thread, in its
// writer_thread.cc.

// How many processors this run may use, as its affinity allows: at least 1.
int ProcessorsThisRunMayUse();

// Starts `work` on a thread that takes no interrupt, so that every one
// reaches the main line, where the interrupt floor expects it. On POSIX
// systems the thread starts with every signal blocked but those a fault of
// its own raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL), which POSIX leaves
// undefined when blocked; Windows' console events come on a thread of their
// own anyway. Throws std::system_error where no thread can be started.
std::thread StartThreadWithoutInterrupts(std::function<void()> work);

}  // namespace quenbrastile::platform
