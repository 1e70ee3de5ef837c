#include "platform/interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <span>
#include <utility>

#include "platform/posix/interrupts.h"

namespace quenbrastile::platform {

namespace {

// A signal handler takes no parameters, so what it must undo or redo has to
// live here. The main line changes it only with the signals held back;
// handlers touch it only with async-signal-safe calls.
struct Pending {
  // The terminal's own sequences for the window's screen (PromptScreen).
  char enter[kLongestScreenSequence + 1] = {};
  char clear[kLongestScreenSequence + 1] = {};
  char leave[kLongestScreenSequence + 1] = {};
  volatile std::sig_atomic_t window_open = 0;
  volatile std::sig_atomic_t window_on_screen = 0;
  volatile std::sig_atomic_t prompt_line_open = 0;
  char shown[512] = {};                 // the last text at the terminal, to show again
  volatile std::sig_atomic_t held = 0;  // a plain text waits for the foreground
  volatile std::sig_atomic_t has_file = 0;
  int file_directory = -1;
  char file_name[NAME_MAX + 1] = {};
  volatile std::sig_atomic_t run_complete = 0;
};
Pending pending;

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

bool WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteAll(int fd, const char* text) { return WriteAll(fd, text, std::strlen(text)); }

// Only another process group holding the terminal puts the program in the
// background: a terminal that is not the program's controlling one (`su -c`
// starts a session of its own) can neither stop it nor hold it back.
bool InForeground() {
  const pid_t group = tcgetpgrp(STDOUT_FILENO);
  return group < 0 || group == getpgrp();
}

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

// Kept for a continue to show again, cut to what the handler can hold.
void KeepShown(std::string_view text) {
  const std::string_view kept = text.substr(0, sizeof pending.shown - 1);
  std::memcpy(pending.shown, kept.data(), kept.size());
  pending.shown[kept.size()] = '\0';
}

bool EnterWindow() {
  if (!WriteAll(STDOUT_FILENO, pending.enter)) return false;
  pending.window_on_screen = 1;
  return true;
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
  if (pending.run_complete) return;  // nothing left to stop: the run ends with 0
  if (pending.window_open) {
    // A prompt in the window goes with it; the user's own screen never saw it.
    if (pending.window_on_screen) WriteAll(STDOUT_FILENO, pending.leave);
  } else if ((pending.prompt_line_open && !pending.held) ||
             EchoedByTheTerminal(signal_number, info)) {
    WriteAll(STDOUT_FILENO, "\n");
  }
  if (pending.has_file) unlinkat(pending.file_directory, pending.file_name, 0);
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
  if (!InForeground()) {
    errno = saved_errno;
    return;
  }
  if (pending.window_open) {
    const bool ready =
        pending.window_on_screen ? WriteAll(STDOUT_FILENO, pending.clear) : EnterWindow();
    if (ready) WriteAll(STDOUT_FILENO, pending.shown);
  } else if (pending.held || pending.prompt_line_open) {
    pending.held = 0;
    WriteAll(STDOUT_FILENO, pending.shown);
  }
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

// With the prompt window open: held stops on while it is open, off once it
// closes. Called within an InterruptsDeferred, whose end puts the mask back.
void HoldStops(bool hold) {
  if (stop_watch < 0) return;
  if (hold) {
    sigaddset(&mask_before_deferred, SIGTSTP);
  } else {
    sigdelset(&mask_before_deferred, SIGTSTP);  // one held now takes effect
  }
  HandleContinue(!hold);
}

// A stop came while the window was open: the terminal is given back, and
// the stop takes effect, unless a continue has already dropped it. The
// continue, held back until the stop is held again, shows the window again.
void StopWithTheTerminalGivenBack() {
  InterruptsDeferred deferred;
  if (pending.window_on_screen) {
    WriteAll(STDOUT_FILENO, pending.leave);
    pending.window_on_screen = 0;
  }
  const sigset_t stop = SetOf(kStop);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until continued
  sigprocmask(SIG_BLOCK, &stop, nullptr);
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

bool OpenTerminalWindow(const PromptScreen& screen) {
  InterruptsDeferred deferred;
  for (auto [kept, sequence] :
       {std::pair{pending.enter, &screen.enter}, std::pair{pending.clear, &screen.clear},
        std::pair{pending.leave, &screen.leave}}) {
    const std::size_t size = std::min(sequence->size(), kLongestScreenSequence);
    std::memcpy(kept, sequence->data(), size);
    kept[size] = '\0';
  }
  pending.window_open = 1;
  HoldStops(true);
  pending.shown[0] = '\0';
  return pending.window_on_screen || !InForeground() || EnterWindow();
}

bool ShowInTerminalWindow(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  if (!pending.window_on_screen) {
    if (!InForeground()) return true;  // shown once the program is brought to the foreground
    if (!EnterWindow()) return false;
  }
  return WriteAll(STDOUT_FILENO, text.data(), text.size());
}

bool CloseTerminalWindow() {
  InterruptsDeferred deferred;
  pending.window_open = 0;
  HoldStops(false);
  if (!pending.window_on_screen) return true;
  pending.window_on_screen = 0;
  return WriteAll(STDOUT_FILENO, pending.leave);
}

bool ShowAtTerminal(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  pending.held = !InForeground();
  if (pending.held) return true;  // shown once the program is brought to the foreground
  return WriteAll(STDOUT_FILENO, text.data(), text.size());
}

void AwaitTerminalInput() {
  // In the background the read itself stops the program, as it must.
  if (!pending.window_open || stop_watch < 0) return;
  while (InForeground()) {
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_watch, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;  // a continue, which showed the window again
      return;                        // the read says what is wrong
    }
    if (ready[0].revents != 0) return;
    if (ready[1].revents != 0) StopWithTheTerminalGivenBack();
  }
}

void NotePromptLineOpen(bool open) { pending.prompt_line_open = open; }

bool PromptLineOpen() { return pending.prompt_line_open; }

void NotePendingFile(int directory, const std::string* name) {
  InterruptsDeferred deferred;
  pending.has_file = name != nullptr && name->size() < sizeof pending.file_name;
  if (!pending.has_file) return;
  pending.file_directory = directory;
  std::memcpy(pending.file_name, name->c_str(), name->size() + 1);
}

void NoteRunComplete() {
  InterruptsDeferred deferred;
  pending.run_complete = 1;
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
