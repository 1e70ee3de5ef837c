#include "platform/interrupts.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/linux.h"
#include "platform/posix/signal_safe.h"

namespace quenbrastile::platform {

namespace {

struct NamedSignal {
  int number;
  const char* name;
};

// The signals whose default action ends the process, but for SIGPIPE and
// SIGXFSZ (ignored) and the program's own faults (handled); the real-time
// signals come on top. Their names are for the message.
constexpr NamedSignal kInterrupts[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
    {SIGALRM, "SIGALRM"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGPROF, "SIGPROF"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGXCPU, "SIGXCPU"},
#ifdef SIGPOLL
    {SIGPOLL, "SIGIO"},  // where it ends a process; elsewhere SIGIO is ignored by default
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGLOST
    {SIGLOST, "SIGLOST"},
#endif
};

// The signals of a fault in the program itself, or sent as if it had one.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// What the one handler reads, and so the only state kept for it: the hidden
// files to remove, and whether the catalogue is in place.
struct Registered {
  volatile std::sig_atomic_t named = 0;
  int directory = -1;
  char name[NAME_MAX + 1] = {};
};
struct ForTheHandler {
  Registered files[2];  // by HiddenFile
  volatile std::sig_atomic_t in_place = 0;
};
ForTheHandler for_the_handler;

// How many drawings hold stops now: main line only.
int stops_held = 0;

bool Ignored(int signal_number) {
  struct sigaction now;
  return sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

sigset_t JustThis(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  return set;
}

template <typename Each>
void ForEveryInterrupt(Each each) {
  for (const NamedSignal& signal : kInterrupts) each(signal.number);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) each(number);
#endif
}

sigset_t Blocked() {
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  return blocked;
}

// The name the line gives: "SIGTERM", "SIGRTMIN+2", "SIGRTMAX".
std::string SignalName(int signal_number) {
  for (const NamedSignal& signal : kInterrupts) {
    if (signal.number == signal_number) return signal.name;
  }
#ifdef SIGRTMIN
  const int from_first = signal_number - SIGRTMIN, from_last = SIGRTMAX - signal_number;
  const bool nearer_first = from_first <= from_last;
  const int offset = nearer_first ? from_first : from_last;
  std::string name = nearer_first ? "SIGRTMIN" : "SIGRTMAX";
  if (offset > 0) {
    name += nearer_first ? '+' : '-';
    name += std::to_string(offset);
  }
  return name;
#else
  return std::to_string(signal_number);
#endif
}

// Typed at the terminal, which then echoed it as ^C or ^\ where the cursor
// stood; a signal sent with kill(2) left no mark there.
bool EchoedByTheTerminal(const siginfo_t& info) {
  if (info.si_signo != SIGINT && info.si_signo != SIGQUIT) return false;
  if (info.si_code == SI_USER || info.si_code == SI_QUEUE) return false;
  termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return false;
#ifdef ECHOCTL
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ECHOCTL) != 0;
#else
  return (modes.c_lflag & ECHO) != 0;
#endif
}

// Those whose default action leaves a core file: the clean-up is done, and a
// core would only be left behind.
bool LeavesACore(int signal_number) { return signal_number == SIGQUIT || signal_number == SIGXCPU; }

// Ends the process by the signal's default action, as if nothing had caught
// it, so that a shell or a loop sees the signal and not an exit status.
[[noreturn]] void DieBy(int signal_number) {
  if (LeavesACore(signal_number)) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);  // pending, blocked as it is held or its handler runs
  const sigset_t set = JustThis(signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // delivered here: the process ends
  _exit(128 + signal_number);
}

void RemoveTheHiddenFiles() {
  for (const Registered& file : for_the_handler.files) {
    if (file.named) unlinkat(file.directory, file.name, 0);
  }
}

// A fault, or a fault signal sent from outside: a program that faulted may
// not be able to draw or say anything, but the hidden file must not
// outlive it. Raised again, the signal leaves its core as it would have.
extern "C" void OnFault(int signal_number) {
  RemoveTheHiddenFiles();
  DieBy(signal_number);
}

// Takes `signal_number` if it is pending, filling `info`.
bool Take(int signal_number, siginfo_t& info) {
  const sigset_t set = JustThis(signal_number);
  const timespec now = {0, 0};
  return sigtimedwait(&set, &info, &now) == signal_number;
}

bool Take(int signal_number) {
  siginfo_t info;
  return Take(signal_number, info);
}

}  // namespace

void HoldInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  // One that came ignored stays so: whoever started the program meant it
  // to run through.
  ForEveryInterrupt([&held](int number) {
    if (!Ignored(number)) sigaddset(&held, number);
  });
  sigaddset(&held, SIGCONT);
  sigaddset(&held, SIGWINCH);
  sigprocmask(SIG_BLOCK, &held, nullptr);
  struct sigaction fault = {};
  sigfillset(&fault.sa_mask);
  fault.sa_handler = OnFault;
  for (const int number : kFaults) {
    if (!Ignored(number)) sigaction(number, &fault, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void TakeInterrupts() {
  // Once the catalogue is in place an interrupt is let go, wherever the
  // run asks after one (a write to a terminal that hung up, say).
  if (for_the_handler.in_place) return;
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  const sigset_t blocked = Blocked();
  int found = 0;
  ForEveryInterrupt([&](int number) {
    if (found == 0 && sigismember(&pending, number) == 1 && sigismember(&blocked, number) == 1) {
      found = number;
    }
  });
  siginfo_t info;
  if (found == 0 || !Take(found, info)) return;
  // An echo on the progress line's row goes with the line.
  throw Interrupted(found, SignalName(found),
                    EchoedByTheTerminal(info) && !SomethingOnTheCursorLine());
}

JobControl TakeJobControl() {
  TakeInterrupts();
  sigset_t pending;
  if (sigpending(&pending) != 0) return JobControl::kNothing;
  if (stops_held > 0 && sigismember(&pending, SIGTSTP) == 1) return JobControl::kStop;
  if (Take(SIGCONT)) return JobControl::kContinued;
  if (Take(SIGWINCH)) return JobControl::kResized;
  return JobControl::kNothing;
}

bool TakeAResize() { return Take(SIGWINCH); }

SignalWatch::SignalWatch() {
  sigset_t watched = Blocked();
  sigaddset(&watched, SIGTSTP);
  fd_ = WatchSignals(watched);
}

SignalWatch::~SignalWatch() {
  if (fd_ >= 0) close(fd_);
}

void WaitForAnInterrupt(std::chrono::milliseconds most) {
  // The interrupts alone: a resize or a continue, which nothing here takes,
  // would keep the watch readable and the wait would spin.
  const sigset_t blocked = Blocked();
  sigset_t interrupts;
  sigemptyset(&interrupts);
  ForEveryInterrupt([&](int number) {
    if (sigismember(&blocked, number) == 1) sigaddset(&interrupts, number);
  });
  const int watch = WatchSignals(interrupts);
  pollfd watched = {watch, POLLIN, 0};  // -1: poll only waits `most`
  poll(&watched, 1, static_cast<int>(most.count()));
  if (watch >= 0) close(watch);
  TakeInterrupts();
}

void HoldStops() {
  if (Ignored(SIGTSTP)) return;  // held while ignored, it would be pending all the same
  if (stops_held++ > 0) return;
  const sigset_t stop = JustThis(SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
}

void ReleaseStops() {
  if (stops_held == 0 || --stops_held > 0) return;
  const sigset_t stop = JustThis(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // one held takes effect here
}

bool TakeTheStop() {
  Take(SIGCONT);  // an earlier one's, already drawn for
  const sigset_t stop = JustThis(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until continued
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  return Take(SIGCONT);
}

bool StopForTerminalInput() {
  Take(SIGCONT);
  kill(0, SIGTTIN);  // taken before kill returns
  return Take(SIGCONT);
}

void RegisterHiddenFile(HiddenFile which, int directory, const char* name) {
  const FaultsDeferred deferred;
  Registered& file = for_the_handler.files[static_cast<int>(which)];
  const std::size_t size = std::strlen(name);
  file.named = 0;
  if (size == 0 || size >= sizeof file.name) return;
  file.directory = directory;
  std::memcpy(file.name, name, size + 1);
  file.named = 1;
}

void ForgetHiddenFile(HiddenFile which) {
  for_the_handler.files[static_cast<int>(which)].named = 0;
}

void NoteCatalogueInPlace(bool in_place) { for_the_handler.in_place = in_place ? 1 : 0; }

FaultsDeferred::FaultsDeferred() {
  sigset_t faults;
  sigemptyset(&faults);
  for (const int number : kFaults) sigaddset(&faults, number);
  sigprocmask(SIG_BLOCK, &faults, &mask_before_);
}

FaultsDeferred::~FaultsDeferred() { sigprocmask(SIG_SETMASK, &mask_before_, nullptr); }

void EndAsInterrupted(const Interrupted& interrupted) { DieBy(interrupted.cause()); }

void EndOutOfMemory() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  if (for_the_handler.in_place) {
    RemoveTheHiddenFiles();  // the lock file, still registered until the run ends
    WriteAll(STDERR_FILENO, kOutOfMemoryOnceInPlace);
    _exit(0);
  }
  RemoveTheHiddenFiles();
  WriteAll(STDERR_FILENO, kOutOfMemory);
  _exit(1);
}

}  // namespace quenbrastile::platform
