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

// Alternate screen on, cursor to the top left, screen cleared; and back.
constexpr const char* kEnterWindow = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr const char* kLeaveWindow = "\x1b[?1049l";

void WriteToStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write to standard output", std::strerror(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

winsize TerminalSize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
  return size;
}

std::size_t ReadStandardInput(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) Fail("cannot read standard input", std::strerror(errno));
  }
}

// A terminal that can show the prompt window's screen of its own.
bool IsCapableTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

PosixConsole::PosixConsole()
    : interactive_(IsCapableTerminal()),
      input_is_terminal_(isatty(STDIN_FILENO)),
      input_(ReadStandardInput) {}

PosixConsole::~PosixConsole() {
  if (!window_open_) return;
  // Unwinding from a failure: give the terminal back before the message goes out.
  [[maybe_unused]] const ssize_t ignored =
      write(STDOUT_FILENO, kLeaveWindow, std::strlen(kLeaveWindow));
  NoteTerminalWindow(nullptr, nullptr);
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
  NoteTerminalWindow(kEnterWindow, kLeaveWindow);
  window_open_ = true;
  WriteToStandardOutput(kEnterWindow);
}

void PosixConsole::CloseWindow(int) {
  if (!window_open_) return;
  window_open_ = false;
  // Left before the note is cleared: a signal in between leaves it twice, not never.
  WriteToStandardOutput(kLeaveWindow);
  NoteTerminalWindow(nullptr, nullptr);
}

void PosixConsole::Show(std::string_view text) {
  if (window_open_) NoteShownText(text);
  WriteToStandardOutput(text);
}

std::optional<std::string> PosixConsole::ReadLine() {
  std::optional<std::string> line = input_.ReadLine(kMaxLineLength);
  // Nothing echoed a piped answer; end its line so the next prompt starts afresh.
  if (line && !input_is_terminal_) WriteToStandardOutput("\n");
  return line;
}

}  // namespace quenbrastile::platform
