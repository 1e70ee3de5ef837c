#pragma once

// What the POSIX signal handling offers beyond what every system's does
// (platform/interrupts.h): job control, taken on the main line at the same
// safe points as interrupts, and the one handler, for faults.
//
// Held from the start (blocked, and so pending until taken): every signal
// whose default action ends the process, SIGCONT and SIGWINCH. A signal
// ignored when the program starts stays ignored (nohup, a script's
// background job); SIGPIPE and SIGXFSZ are ignored, so that the writes they
// stand for fail with a reason. A stop request (SIGTSTP, Ctrl-Z) is held
// only while something drawn asks (HoldStops): the prompt window, the
// progress line; elsewhere it takes effect as it comes.
//
// Only the signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS), whether the program faulted or they were sent from
// outside, are handled where they land: the handler removes the hidden file
// registered (RegisterHiddenFile) and raises the signal again with its
// default action, core and all. Nothing is drawn or said for them.

#include <signal.h>

#include <chrono>

namespace quenbrastile::platform {

// What a safe point finds, after the interrupts (which TakeJobControl
// throws as Interrupted).
enum class JobControl {
  kNothing,
  kStop,       // a held stop waits: give the terminal back, then TakeTheStop
  kContinued,  // continued since the last look: draw again in the foreground
  kResized,    // the terminal was resized since the last look
};
JobControl TakeJobControl();
// Takes a resize alone, for a drawing about to be made.
bool TakeAResize();

// Readable while a held signal is pending, for a wait to watch beside what
// it waits for; -1 where the system cannot watch one, and the wait is then
// bounded by kUnwatchedWait. An object, so that the descriptor goes with it.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};
inline constexpr int kUnwatchedWait = 100;  // milliseconds

// Waits until a held signal is pending or `most` has passed, then takes
// interrupts: the wait for another run's lock, between its tries.
void WaitForAnInterrupt(std::chrono::milliseconds most);

// While something drawn asks (the calls nest), a stop request is held,
// pending, and TakeJobControl reports it; ReleaseStops lets one held take
// effect at once. Nothing is held where the stop request came to the
// program ignored.
void HoldStops();
void ReleaseStops();

// The held stop takes effect: stopped here until continued, unless a
// continue dropped it meanwhile. False where it stopped nothing (an
// orphaned process group, whose stops the kernel discards), and what gave
// the terminal back draws again at once.
bool TakeTheStop();

// Stops the program for input as a read at the terminal from the
// background does (SIGTTIN to its process group), until it is continued;
// false where that stopped nothing (an orphaned group, SIGTTIN ignored),
// and a read must say what is wrong.
bool StopForTerminalInput();

// The files a fault must not leave behind, each `name` in the folder open
// as `directory`, from when it is made until it is put in place or removed
// (ForgetHiddenFile): the catalogue under its hidden name, and the run
// lock's file. The only state a handler reads; both keep faults deferred
// while they change it.
enum class HiddenFile { kCatalogue, kRunLock };
void RegisterHiddenFile(HiddenFile which, int directory, const char* name);
void ForgetHiddenFile(HiddenFile which);

// Keeps the fault handler off while a hidden file is made and registered as
// one step.
class FaultsDeferred {
 public:
  FaultsDeferred();
  ~FaultsDeferred();
  FaultsDeferred(const FaultsDeferred&) = delete;
  FaultsDeferred& operator=(const FaultsDeferred&) = delete;

 private:
  sigset_t mask_before_;
};

}  // namespace quenbrastile::platform
