#include "platform/interrupts.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"

namespace quenbrastile::platform {

namespace {

// A signal handler takes no parameters, so the layer's own state (the
// clients' table, the stops held, the continues counted) has to live here;
// what the clients undo, they keep themselves. The main line changes it
// only with interrupts deferred; handlers touch it only with
// async-signal-safe calls, one handler at a time.
struct HandlerState {
  InterruptClient clients[kMostInterruptClients] = {};
  bool client_in_use[kMostInterruptClients] = {};
  volatile std::sig_atomic_t continues = 0;  // how many have come
  int stops_held = 0;                        // how many clients ask
  // Readable while a held stop is pending; -1 where none can be watched, or
  // the stop request came to us ignored, and is left so.
  int stop_watch = -1;
  int first_real_time = 0;  // SIGRTMIN, read once: a call, not a constant
  int last_real_time = -1;
  char real_time_name[16] = {};  // the one being named, in the handler
};
HandlerState handler_state;

// Interrupts deferred since the outermost InterruptsDeferred, and the mask
// it found, to be put back when it goes. Per thread, as the mask is; the
// program signals on one.
thread_local int deferred_depth = 0;
thread_local sigset_t mask_before_deferred;

struct NamedSignal {
  int number;
  const char* name;
};

// The signals whose default action ends the process, but for SIGPIPE and
// SIGXFSZ (ignored) and the program's own faults (left at their default);
// the real-time signals come on top. Their names are for the message.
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

// Those whose default action leaves a core file: the clean-up is done, and a
// core would only be left behind.
bool LeavesACore(int signal_number) { return signal_number == SIGQUIT || signal_number == SIGXCPU; }

// Every interrupt, with the stop, the continue and the resize: what
// InterruptsDeferred defers, and what each handler masks while it runs.
sigset_t DeferredSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const NamedSignal& signal : kInterrupts) sigaddset(&set, signal.number);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&set, number);
#endif
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

const sigset_t& Deferred() {
  static const sigset_t set = DeferredSignals();
  return set;
}

sigset_t JustThis(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  return set;
}

// The name the message gives: "SIGTERM", "SIGRTMIN+2", "SIGRTMAX".
const char* SignalName(int signal_number) {
  for (const NamedSignal& signal : kInterrupts) {
    if (signal.number == signal_number) return signal.name;
  }
  const int first = handler_state.first_real_time, last = handler_state.last_real_time;
  const int from_first = signal_number - first, from_last = last - signal_number;
  char* name = handler_state.real_time_name;
  std::strcpy(name, from_first <= from_last ? "SIGRTMIN" : "SIGRTMAX");
  const int offset = from_first <= from_last ? from_first : from_last;
  if (offset > 0) {
    char* end = name + std::strlen(name);
    *end++ = from_first <= from_last ? '+' : '-';
    if (offset >= 10) *end++ = static_cast<char>('0' + offset / 10);
    *end++ = static_cast<char>('0' + offset % 10);
    *end = '\0';
  }
  return name;
}

// Typed at the terminal, which then echoed it as ^C or ^\ where the cursor
// stood; a signal sent with kill(2) left no mark there.
bool EchoedByTheTerminal(int signal_number, const siginfo_t* info) {
  if (signal_number != SIGINT && signal_number != SIGQUIT) return false;
  if (info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE)) return false;
  termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return false;
#ifdef ECHOCTL
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ECHOCTL) != 0;
#else
  return (modes.c_lflag & ECHO) != 0;
#endif
}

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
  raise(signal_number);  // pending, as a signal is while its handler runs
  const sigset_t set = JustThis(signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // delivered here: the process ends
  _exit(128 + signal_number);
}

// What the clients' state makes of an interrupt now.
InterruptNow Now() {
  for (const InterruptClient& client : handler_state.clients) {
    if (client.now == nullptr) continue;
    if (const InterruptNow now = client.now(client.self); now != InterruptNow::kUndo) return now;
  }
  return InterruptNow::kUndo;
}

// Every client clears the way for a message of the run's own.
void ClearTheWay(bool echoed) {
  for (const InterruptClient& client : handler_state.clients) {
    if (client.on_the_cursor_line != nullptr && client.on_the_cursor_line(client.self)) {
      echoed = false;
    }
  }
  for (const InterruptClient& client : handler_state.clients) {
    if (client.before_message != nullptr) client.before_message(client.self, echoed);
  }
}

void GoOut(WayOut way) {
  for (const InterruptClient& client : handler_state.clients) {
    if (client.on_the_way_out != nullptr) client.on_the_way_out(client.self, way);
  }
}

extern "C" void OnInterrupt(int signal_number, siginfo_t* info, void*) {
  const InterruptNow now = Now();
  if (now == InterruptNow::kLetTheRunEnd) return;
  if (now == InterruptNow::kEndAtOnce) DieBy(signal_number);
  ClearTheWay(EchoedByTheTerminal(signal_number, info));
  WriteAll(STDERR_FILENO, kStoppedBy);
  WriteAll(STDERR_FILENO, SignalName(signal_number));
  WriteAll(STDERR_FILENO, kNothingWritten);
  GoOut(WayOut::kInterrupted);
  DieBy(signal_number);
}

// A fault, or a fault signal sent from outside: a program that faulted may
// not be able to draw or say anything, but the hidden file must not
// outlive it. Raised again, the signal leaves its core as it would have.
extern "C" void OnFault(int signal_number) {
  GoOut(WayOut::kFault);
  DieBy(signal_number);
}

void AfterContinue(bool stopped) {
  for (const InterruptClient& client : handler_state.clients) {
    if (client.after_continue != nullptr) client.after_continue(client.self, stopped);
  }
}

// Continued, by `fg` or `bg` or a plain SIGCONT, after Ctrl-Z, a stop sent
// from elsewhere or a read from the background, which left the shell's
// notices where the prompt was: the clients draw again.
extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  handler_state.continues = handler_state.continues + 1;
  AfterContinue(true);
  errno = saved_errno;
}

// The terminal resized: the clients that draw on it hear of it.
extern "C" void OnResize(int) {
  const int saved_errno = errno;
  for (const InterruptClient& client : handler_state.clients) {
    if (client.after_resize != nullptr) client.after_resize(client.self);
  }
  errno = saved_errno;
}

bool ContinuePending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// Installs the handler unless the signal came to us ignored: whoever started
// the program (nohup, a script's background job) meant it to run through.
void HandleUnlessIgnored(int signal_number, const struct sigaction& action) {
  struct sigaction inherited;
  if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
    return;
  }
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
#ifdef SIGRTMIN
  handler_state.first_real_time = SIGRTMIN;
  handler_state.last_real_time = SIGRTMAX;
#endif
  struct sigaction action = {};
  action.sa_mask = Deferred();  // one handler at a time
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = OnInterrupt;
  for (const NamedSignal& signal : kInterrupts) HandleUnlessIgnored(signal.number, action);
#ifdef SIGRTMIN
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) HandleUnlessIgnored(number, action);
#endif
  struct sigaction fault = {};
  fault.sa_mask = Deferred();  // no interrupt's handler meanwhile
  fault.sa_handler = OnFault;
  for (const int number : kFaults) HandleUnlessIgnored(number, fault);
  struct sigaction stop;
  const bool stop_ignored = sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler == SIG_IGN;
#ifdef __linux__
  // Held while ignored, a stop would be pending all the same.
  if (!stop_ignored) {
    const sigset_t held = JustThis(SIGTSTP);
    handler_state.stop_watch = signalfd(-1, &held, SFD_CLOEXEC | SFD_NONBLOCK);
  }
#endif
  struct sigaction continued = {};
  continued.sa_mask = Deferred();   // one handler at a time
  continued.sa_flags = SA_RESTART;  // a read goes on where it was
  continued.sa_handler = OnContinue;
  sigaction(SIGCONT, &continued, nullptr);
  struct sigaction resized = continued;
  resized.sa_handler = OnResize;
  sigaction(SIGWINCH, &resized, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int AddInterruptClient(const InterruptClient& client) {
  RequireInterruptsDeferred("AddInterruptClient");
  for (int handle = 0; handle < kMostInterruptClients; ++handle) {
    if (!handler_state.client_in_use[handle]) {
      handler_state.client_in_use[handle] = true;
      handler_state.clients[handle] = client;
      return handle;
    }
  }
  WriteAll(STDERR_FILENO, "quenbrastile: internal error: too many interrupt clients\n");
  std::abort();
}

void RemoveInterruptClient(int handle) {
  RequireInterruptsDeferred("RemoveInterruptClient");
  handler_state.clients[handle] = {};
  handler_state.client_in_use[handle] = false;
}

void ClearTheCursorLine() {
  RequireInterruptsDeferred("ClearTheCursorLine");
  for (const InterruptClient& client : handler_state.clients) {
    if (client.on_the_cursor_line != nullptr && client.on_the_cursor_line(client.self) &&
        client.before_message != nullptr) {
      client.before_message(client.self, false);
    }
  }
}

void HoldStops() {
  RequireInterruptsDeferred("HoldStops");
  if (handler_state.stop_watch < 0) return;
  // The mask the deferral puts back holds the stop from now on.
  if (handler_state.stops_held++ == 0) sigaddset(&mask_before_deferred, SIGTSTP);
}

void ReleaseStops() {
  RequireInterruptsDeferred("ReleaseStops");
  if (handler_state.stop_watch < 0 || handler_state.stops_held == 0) return;
  // One held now takes effect as the deferral ends.
  if (--handler_state.stops_held == 0) sigdelset(&mask_before_deferred, SIGTSTP);
}

int HeldStopWatch() { return handler_state.stop_watch; }

void TakeAHeldStop() {
  InterruptsDeferred deferred;
  pollfd watch = {handler_state.stop_watch, POLLIN, 0};
  if (watch.fd < 0 || poll(&watch, 1, 0) != 1) return;
  for (const InterruptClient& client : handler_state.clients) {
    if (client.before_stop != nullptr) client.before_stop(client.self);
  }
  const sigset_t stop = JustThis(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until continued
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  if (!ContinuePending()) AfterContinue(false);
}

bool StopForTerminalInput() {
  const std::sig_atomic_t before = handler_state.continues;
  kill(0, SIGTTIN);  // taken before kill returns, and the continue's handler run
  return handler_state.continues != before;
}

void EndOutOfMemory() {
  // As a handler would be: no interrupt's handler runs meanwhile.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  if (Now() == InterruptNow::kLetTheRunEnd) {
    WriteAll(STDERR_FILENO, kOutOfMemoryOnceInPlace);
    _exit(0);
  }
  ClearTheWay(false);
  WriteAll(STDERR_FILENO, kOutOfMemory);
  GoOut(WayOut::kInterrupted);
  _exit(1);
}

void RequireInterruptsDeferred(const char* what) {
  if (deferred_depth > 0) return;
  WriteAll(STDERR_FILENO, "quenbrastile: internal error: ");
  WriteAll(STDERR_FILENO, what);
  WriteAll(STDERR_FILENO, " called with interrupts not deferred\n");
  std::abort();
}

InterruptsDeferred::InterruptsDeferred() {
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &Deferred(), &previous);
  if (deferred_depth++ == 0) mask_before_deferred = previous;
}

InterruptsDeferred::~InterruptsDeferred() {
  if (--deferred_depth == 0) sigprocmask(SIG_SETMASK, &mask_before_deferred, nullptr);
}

}  // namespace quenbrastile::platform
