#include "platform/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <span>

#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"
#include "platform/posix/terminal_screen.h"

namespace quenbrastile::platform {

namespace {

// A signal handler takes no parameters, so what it must undo or redo has to
// live here. The main line changes it only with the signals held back;
// handlers touch it only with async-signal-safe calls.
// (The prompt screen's part is in terminal_screen.cc.)
struct HandlerState {
  volatile std::sig_atomic_t prompt_line_open = 0;
  volatile std::sig_atomic_t has_file = 0;  // the file to remove
  int file_directory = -1;
  char file_name[NAME_MAX + 1] = {};
  volatile std::sig_atomic_t run_complete = 0;
};
HandlerState handler_state;

// Interrupts held back since the outermost InterruptsDeferred, and the mask
// it found, to be put back when it goes.
int deferred_depth = 0;
sigset_t mask_before_deferred;

// While the prompt window is open a stop (SIGTSTP) is held back, pending,
// and this descriptor turns readable: the wait for an answer sees it, gives
// the terminal back and lets the stop take effect with its default action.
// A stop is never caught and raised again, because a continue that comes
// in between would find nothing stopped, and the stop raised after it would
// stop the program for good; held back, the stop is dropped by any continue
// that comes before it takes effect, as the default action's is. -1 where
// the system cannot watch a held signal: there a stop takes effect at once,
// with the screen as it stands.
int stop_watch = -1;

constexpr int kInterrupts[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kDeferred[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
constexpr int kStop[] = {SIGTSTP};

// Typed at the terminal, which then echoed it as ^C or ^\ where the cursor
// stood; a signal sent with kill(2) left no mark there.
bool EchoedByTheTerminal(int signal_number, const siginfo_t* info) {
  if (signal_number != SIGINT && signal_number != SIGQUIT) return false;
  if (info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE)) return false;
  termios modes;
  if (tcgetattr(STDERR_FILENO, &modes) != 0) return false;
#ifdef ECHOCTL
  return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ECHOCTL) != 0;
#else
  return (modes.c_lflag & ECHO) != 0;
#endif
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

sigset_t SetOf(std::span<const int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : signals) sigaddset(&set, signal_number);
  return set;
}

// Ends the process by the signal's default action, as if nothing had caught
// it, so that a shell or a loop sees the signal and not an exit status.
[[noreturn]] void DieBy(int signal_number) {
  if (signal_number == SIGQUIT) {
    // The clean-up is done; a core file would only be left behind.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);  // pending, as a signal is while its handler runs
  const int just_this[] = {signal_number};
  const sigset_t set = SetOf(just_this);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // delivered here: the process ends
  _exit(128 + signal_number);
}

extern "C" void OnInterrupt(int signal_number, siginfo_t* info, void*) {
  if (handler_state.run_complete) return;  // nothing left to stop: the run ends with 0
  ClearTheWayForAMessage(EchoedByTheTerminal(signal_number, info));
  if (handler_state.has_file) unlinkat(handler_state.file_directory, handler_state.file_name, 0);
  WriteAll(STDERR_FILENO, kStoppedBy);
  WriteAll(STDERR_FILENO, SignalName(signal_number));
  WriteAll(STDERR_FILENO, kNothingWritten);
  DieBy(signal_number);
}

// Continued, by `fg` or `bg` or a plain SIGCONT, after Ctrl-Z or a stop sent
// from elsewhere, which left the shell's notices where the prompt was: once
// the terminal is the program's again, its screen and question come back.
extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  ShowAgainAfterAContinue();
  errno = saved_errno;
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

// The continue's handler: a read it breaks into goes on where it was,
// except while stops are held, when the read must return to the wait for
// an answer (a read that stopped the program in the background is continued
// in the foreground, where a stop must be watched for).
void HandleContinue(bool restart_reads) {
  struct sigaction action = {};
  action.sa_mask = SetOf(kDeferred);
  action.sa_flags = restart_reads ? SA_RESTART : 0;
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_mask = SetOf(kDeferred);  // one handler at a time
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = OnInterrupt;
  for (int signal_number : kInterrupts) HandleUnlessIgnored(signal_number, action);
#ifdef __linux__
  const sigset_t stop = SetOf(kStop);
  stop_watch = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
#endif
  HandleContinue(true);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void HoldStops(bool hold) {
  if (stop_watch < 0) return;
  if (hold) {
    sigaddset(&mask_before_deferred, SIGTSTP);
  } else {
    sigdelset(&mask_before_deferred, SIGTSTP);  // one held now takes effect
  }
  HandleContinue(!hold);
}

void LetAHeldStopTakeEffect() {
  const sigset_t stop = SetOf(kStop);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until continued
  sigprocmask(SIG_BLOCK, &stop, nullptr);
}

int HeldStopWatch() { return stop_watch; }

void NotePromptLineOpen(bool open) { handler_state.prompt_line_open = open; }

bool PromptLineOpen() { return handler_state.prompt_line_open; }

void NotePendingFile(int directory, const std::string& name) {
  InterruptsDeferred deferred;
  handler_state.has_file = name.size() < sizeof handler_state.file_name;
  if (!handler_state.has_file) return;
  handler_state.file_directory = directory;
  std::memcpy(handler_state.file_name, name.c_str(), name.size() + 1);
}

void ForgetPendingFile() {
  InterruptsDeferred deferred;
  handler_state.has_file = 0;
}

void NoteRunComplete() {
  InterruptsDeferred deferred;
  handler_state.run_complete = 1;
}

InterruptsDeferred::InterruptsDeferred() {
  const sigset_t set = SetOf(kDeferred);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &set, &previous);
  if (deferred_depth++ == 0) mask_before_deferred = previous;
}

InterruptsDeferred::~InterruptsDeferred() {
  if (--deferred_depth == 0) sigprocmask(SIG_SETMASK, &mask_before_deferred, nullptr);
}

}  // namespace quenbrastile::platform
