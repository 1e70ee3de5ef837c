#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/failure.h"
#include "platform/posix/terminal_screen.h"
#include "platform/system.h"

namespace quenbrastile::platform {

namespace {

constexpr std::string_view kCannotWrite = "cannot write to standard output";

winsize TerminalSize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
  return size;
}

// Asked and answered at a terminal, under its job control.
bool IsTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

// The screen of its own a terminal can show the prompt window on, if any.
std::optional<PromptScreen> ScreenOfTheTerminal() {
  if (!IsTerminal()) return std::nullopt;
  return PromptScreenOfTheTerminal();
}

}  // namespace

// On a capable terminal the prompt window is the terminal's alternate screen;
// at any terminal the prompts are shown only while the program is in the
// terminal's foreground.
struct SystemConsole::State {
  bool at_terminal = IsTerminal();
  std::optional<PromptScreen> screen = ScreenOfTheTerminal();
  bool window_open = false;
};

SystemConsole::SystemConsole()
    : StandardConsole(isatty(STDIN_FILENO)), state_(std::make_unique<State>()) {}

SystemConsole::~SystemConsole() {
  // Unwinding from a failure: give the terminal back before the message goes out.
  if (state_->window_open) CloseTerminalWindow();
}

std::int32_t SystemConsole::WindowWidth() {
  const winsize size = TerminalSize();
  return size.ws_col > 0 ? size.ws_col : 80;
}

std::int32_t SystemConsole::WindowHeight() {
  const winsize size = TerminalSize();
  return size.ws_row > 0 ? size.ws_row : 24;
}

void SystemConsole::OpenWindow(const WindowPlacement&) {
  if (!state_->screen) return;
  state_->window_open = true;
  if (!OpenTerminalWindow(*state_->screen)) FailWithSystemError(kCannotWrite);
}

void SystemConsole::CloseWindow(int) {
  if (!state_->window_open) return;
  state_->window_open = false;
  if (!CloseTerminalWindow()) FailWithSystemError(kCannotWrite);
}

void SystemConsole::Write(std::string_view text) {
  if (state_->window_open || state_->at_terminal) {
    const bool shown = state_->window_open ? ShowInTerminalWindow(text) : ShowAtTerminal(text);
    if (!shown) FailWithSystemError(kCannotWrite);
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

std::size_t SystemConsole::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    if (state_->window_open) AwaitTerminalInput();
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) FailWithSystemError("cannot read standard input");
  }
}

}  // namespace quenbrastile::platform
