#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>

#include "platform/failure.h"
#include "platform/interrupts.h"
#include "platform/posix/terminal_screen.h"
#include "platform/system.h"

namespace quenbrastile::platform {

namespace {

// The line a terminal keeps while it is typed: a line that fills it has
// lost what came after, and is too long. Linux keeps 4096 bytes, the last
// kept for the line's end (its MAX_CANON says 255, which is not so).
#ifdef __linux__
constexpr std::size_t kTerminalLine = 4096;
#else
constexpr std::size_t kTerminalLine = MAX_CANON;
#endif

// Where the prompts go. Answers typed at a terminal are asked for at that
// terminal, whatever standard output is (`quenbrastile > log.txt`):
// standard output when it is a terminal, standard error when it is the one
// the answers are typed at, else the terminal itself; -1 where there is no
// terminal to ask at, and the prompts are plain output.
bool SameTerminal(int a, int b) {
  struct stat first, second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         first.st_rdev == second.st_rdev;
}

int OpenTerminalForPrompts() {
  if (!isatty(STDIN_FILENO)) return -1;
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  if (isatty(STDERR_FILENO) && SameTerminal(STDIN_FILENO, STDERR_FILENO)) return STDERR_FILENO;
  return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

// A terminal that has hung up (its window closed, the line dropped) reads
// as ended and cannot be written: the hang-up's own signal tells of it, as
// one message, and ends the run as a hang-up does, unless it is ignored.
void EndIfHungUp(int fd) {
  pollfd watched = {fd, 0, 0};
  if (poll(&watched, 1, 0) != 1 || (watched.revents & POLLHUP) == 0) return;
  raise(SIGHUP);
  TakeInterrupts();
}

}  // namespace

// On a capable terminal the prompt window is the terminal's alternate screen;
// at any terminal the prompts are shown only while the program is in the
// terminal's foreground.
struct SystemConsole::State {
  int fd = OpenTerminalForPrompts();
  bool at_terminal = fd >= 0;
  TerminalScreen screen{output(), at_terminal ? PromptScreenOfTheTerminal(fd) : std::nullopt};

  int output() const { return at_terminal ? fd : STDOUT_FILENO; }

  [[noreturn]] void FailToWrite() const {
    const int error = errno;
    if (at_terminal && error == EIO) EndIfHungUp(fd);
    errno = error;
    FailWithSystemError(fd == STDOUT_FILENO || !at_terminal ? "cannot write to standard output"
                                                            : "cannot write to the terminal");
  }
};

SystemConsole::SystemConsole()
    : StandardConsole(isatty(STDIN_FILENO),
                      isatty(STDIN_FILENO) ? kTerminalLine - 2 : kMaxLineLength),
      state_(std::make_unique<State>()) {}

// The screen goes first, giving the terminal back before a failure's message.
SystemConsole::~SystemConsole() {
  const int fd = state_->fd;
  state_.reset();
  if (fd > STDERR_FILENO) close(fd);
}

std::int32_t SystemConsole::WindowWidth() {
  winsize size = {};
  if (ioctl(state_->output(), TIOCGWINSZ, &size) != 0) size = {};
  return size.ws_col > 0 ? size.ws_col : 80;
}

std::int32_t SystemConsole::WindowHeight() {
  winsize size = {};
  if (ioctl(state_->output(), TIOCGWINSZ, &size) != 0) size = {};
  return size.ws_row > 0 ? size.ws_row : 24;
}

void SystemConsole::OpenWindow(const WindowPlacement&) {
  if (!state_->screen.OpenWindow()) state_->FailToWrite();
}

void SystemConsole::CloseWindow(int) {
  if (!state_->screen.CloseWindow()) state_->FailToWrite();
}

void SystemConsole::Write(std::string_view text) {
  if (state_->at_terminal) {
    TerminalScreen& screen = state_->screen;
    const bool shown =
        screen.window_open() ? screen.ShowInWindow(text) : screen.ShowAtTerminal(text);
    if (!shown) state_->FailToWrite();
    return;
  }
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      state_->FailToWrite();
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void SystemConsole::NotePromptLine(bool open) { state_->screen.NotePromptLine(open); }

// In the background a read at the terminal stops the program for input,
// as it does any program that reads there.
std::size_t SystemConsole::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    state_->screen.AwaitInput();
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got >= 0) {
      if (got == 0 && state_->at_terminal) EndIfHungUp(STDIN_FILENO);
      return static_cast<std::size_t>(got);
    }
    if (errno == EINTR) continue;
    const int error = errno;
    if (state_->at_terminal && error == EIO) EndIfHungUp(STDIN_FILENO);
    errno = error;
    FailWithSystemError("cannot read standard input");
  }
}

}  // namespace quenbrastile::platform
