#include "platform/posix_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "platform/posix_interrupts.h"

namespace quenbrastile::platform {

namespace {

constexpr std::string_view kCannotWrite = "cannot write to standard output";

winsize TerminalSize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
  return size;
}

// A terminal that can show the prompt window's screen of its own.
bool IsCapableTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

PosixConsole::PosixConsole()
    : StandardConsole(isatty(STDIN_FILENO)), interactive_(IsCapableTerminal()) {}

PosixConsole::~PosixConsole() {
  // Unwinding from a failure: give the terminal back before the message goes out.
  if (window_open_) CloseTerminalWindow();
  NotePromptLineOpen(false);
}

std::int32_t PosixConsole::WindowWidth() {
  const winsize size = TerminalSize();
  return size.ws_col > 0 ? size.ws_col : 80;
}

std::int32_t PosixConsole::WindowHeight() {
  const winsize size = TerminalSize();
  return size.ws_row > 0 ? size.ws_row : 24;
}

void PosixConsole::OpenWindow(const WindowPlacement&) {
  if (!interactive_) return;
  window_open_ = true;
  if (!OpenTerminalWindow()) FailWithSystemError(kCannotWrite);
}

void PosixConsole::CloseWindow(int) {
  if (!window_open_) return;
  window_open_ = false;
  if (!CloseTerminalWindow()) FailWithSystemError(kCannotWrite);
}

void PosixConsole::Write(std::string_view text) {
  if (window_open_) {
    if (!ShowInTerminalWindow(text)) FailWithSystemError(kCannotWrite);
    return;
  }
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      FailWithSystemError(kCannotWrite);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::size_t PosixConsole::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) FailWithSystemError("cannot read standard input");
  }
}

// Only a plain prompt's line is the user's to see; the window's goes with it.
void PosixConsole::PromptLineChanged(bool open) { NotePromptLineOpen(open && !window_open_); }

}  // namespace quenbrastile::platform
