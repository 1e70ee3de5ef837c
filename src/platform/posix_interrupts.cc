#include "platform/posix_interrupts.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbrastile::platform {

namespace {

// A signal handler takes no parameters, so what it must undo has to live
// here. Only async-signal-safe calls touch it from the handler.
struct Pending {
  const char* window_enter = nullptr;
  const char* window_leave = nullptr;
  char shown[512] = {};
  char file_path[4096] = {};
  bool has_file = false;
  bool file_in_place = false;  // past the point where stopping leaves the new file
};
Pending pending;

constexpr int kInterrupts[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kDeferred[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};

void WriteAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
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

extern "C" void OnInterrupt(int signal_number) {
  if (pending.window_leave != nullptr) WriteAll(STDOUT_FILENO, pending.window_leave);
  if (pending.has_file) unlink(pending.file_path);
  WriteAll(STDERR_FILENO, "quenbrastile: stopped by ");
  WriteAll(STDERR_FILENO, SignalName(signal_number));
  WriteAll(STDERR_FILENO, pending.file_in_place ? "; the catalogue was already written\n"
                                                : "; no catalogue written\n");
  _exit(128 + signal_number);
}

sigset_t DeferredSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kDeferred) sigaddset(&set, signal_number);
  return set;
}

// Stops the way the default action would, but with the terminal given back
// for the time being.
extern "C" void OnStop(int) {
  const int saved_errno = errno;
  if (pending.window_leave != nullptr) WriteAll(STDOUT_FILENO, pending.window_leave);
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours;
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  sigprocmask(SIG_BLOCK, &just_stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (pending.window_enter != nullptr) {
    WriteAll(STDOUT_FILENO, pending.window_enter);
    WriteAll(STDOUT_FILENO, pending.shown);
  }
  errno = saved_errno;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_mask = DeferredSet();  // one handler at a time
  for (int signal_number : kInterrupts) sigaction(signal_number, &action, nullptr);
  action.sa_handler = OnStop;
  action.sa_flags = SA_RESTART;  // a prompt's read goes on after the stop
  sigaction(SIGTSTP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void NoteTerminalWindow(const char* enter_sequence, const char* leave_sequence) {
  InterruptsDeferred deferred;
  pending.window_enter = enter_sequence;
  pending.window_leave = leave_sequence;
}

void NoteShownText(std::string_view text) {
  InterruptsDeferred deferred;
  text = text.substr(0, sizeof pending.shown - 1);
  std::memcpy(pending.shown, text.data(), text.size());
  pending.shown[text.size()] = '\0';
}

void NotePendingFile(const std::string* path) {
  InterruptsDeferred deferred;
  pending.has_file = path != nullptr && path->size() < sizeof pending.file_path;
  if (pending.has_file) std::memcpy(pending.file_path, path->c_str(), path->size() + 1);
}

void NoteFileInPlace() {
  InterruptsDeferred deferred;
  pending.file_in_place = true;
}

InterruptsDeferred::InterruptsDeferred() {
  const sigset_t set = DeferredSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptsDeferred::~InterruptsDeferred() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace quenbrastile::platform
