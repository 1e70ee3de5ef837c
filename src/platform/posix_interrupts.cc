#include "platform/posix_interrupts.h"

#include <unistd.h>

#include <cstring>

namespace quenbrastile::platform {

namespace {

// A signal handler takes no parameters, so what it must undo has to live
// here. Only async-signal-safe calls touch it from the handler.
struct Pending {
  const char* terminal_restore = nullptr;
  char file_path[4096] = {};
  bool has_file = false;
  bool file_in_place = false;  // past the point where stopping leaves the new file
};
Pending pending;

constexpr int kInterrupts[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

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
  if (pending.terminal_restore != nullptr) WriteAll(STDOUT_FILENO, pending.terminal_restore);
  if (pending.has_file) unlink(pending.file_path);
  WriteAll(STDERR_FILENO, "quenbrastile: stopped by ");
  WriteAll(STDERR_FILENO, SignalName(signal_number));
  WriteAll(STDERR_FILENO, pending.file_in_place ? "; the catalogue was already written\n"
                                                : "; no catalogue written\n");
  _exit(128 + signal_number);
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kInterrupts) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_mask = InterruptSet();  // one handler at a time
  for (int signal_number : kInterrupts) sigaction(signal_number, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void NoteTerminalRestore(const char* restore_sequence) {
  InterruptsDeferred deferred;
  pending.terminal_restore = restore_sequence;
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
  const sigset_t set = InterruptSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptsDeferred::~InterruptsDeferred() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace quenbrastile::platform
