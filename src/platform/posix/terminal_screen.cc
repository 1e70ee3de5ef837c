#include "platform/posix/terminal_screen.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/interrupts.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"

namespace quenbrastile::platform {

TerminalScreen::TerminalScreen(int fd, std::optional<PromptScreen> screen) : fd_(fd) {
  if (!screen) return;
  has_screen_ = true;
  enter_ = std::move(screen->enter);
  clear_ = std::move(screen->clear);
  leave_ = std::move(screen->leave);
}

TerminalScreen::~TerminalScreen() { CloseWindow(); }

bool TerminalScreen::Put(const std::string& sequence) const {
  return WriteAll(fd_, sequence.data(), sequence.size());
}

bool TerminalScreen::EnterWindow() {
  if (!Put(enter_)) return false;
  window_on_screen_ = true;
  return true;
}

// Before a stop: the user's screen comes back for the shell's notices.
void TerminalScreen::BeforeStop() {
  if (!window_on_screen_) return;
  Put(leave_);
  window_on_screen_ = false;
}

// Once the terminal is the program's again, its screen and question come
// back; a plain question, only after a stop that let the shell write.
void TerminalScreen::AfterContinue(bool stopped) {
  if (!InForeground(fd_)) return;
  if (window_open_) {
    const bool ready = window_on_screen_ ? Put(clear_) : EnterWindow();
    if (ready) Put(last_text_);
  } else if (stopped && (kept_back_ || prompt_line_open_)) {
    kept_back_ = false;
    Put(last_text_);
  }
}

bool TerminalScreen::OpenWindow() {
  if (!has_screen_) return true;
  window_open_ = true;
  HoldStops();
  last_text_.clear();
  return window_on_screen_ || !InForeground(fd_) || EnterWindow();
}

bool TerminalScreen::ShowInWindow(std::string_view text) {
  last_text_ = text;
  if (!window_on_screen_) {
    if (!InForeground(fd_)) return true;  // shown once the program is brought to the foreground
    if (!EnterWindow()) return false;
  }
  return WriteAll(fd_, text.data(), text.size());
}

bool TerminalScreen::CloseWindow() {
  if (!window_open_) return true;
  window_open_ = false;
  ReleaseStops();
  if (!window_on_screen_) return true;
  window_on_screen_ = false;
  return Put(leave_);
}

void TerminalScreen::AwaitInput() {
  const SignalWatch watch;
  for (;;) {
    if (!InForeground(STDIN_FILENO)) {
      if (!StopForTerminalInput()) return;  // the read says what is wrong
      AfterContinue(true);                  // in the foreground again, or not
      continue;
    }
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    const int found = poll(ready, 2, watch.fd() < 0 ? kUnwatchedWait : -1);
    if (found < 0 && errno != EINTR) return;  // the read says what is wrong
    JobControl what;
    try {
      what = TakeJobControl();
    } catch (Interrupted& interrupted) {
      // A typed interrupt's echo goes with the window, or the prompt's line
      // ends after it.
      if (window_open_ || (prompt_line_open_ && !kept_back_)) interrupted.NoteEchoEnded();
      throw;
    }
    if (what == JobControl::kStop) {
      BeforeStop();
      AfterContinue(TakeTheStop());
    } else if (what == JobControl::kContinued) {
      AfterContinue(true);
    }
    if (what == JobControl::kNothing && found > 0 && ready[0].revents != 0) return;
  }
}

bool TerminalScreen::ShowAtTerminal(std::string_view text) {
  last_text_ = text;
  kept_back_ = !InForeground(fd_);
  if (kept_back_) return true;  // shown once the program is brought to the foreground
  return WriteAll(fd_, text.data(), text.size());
}

}  // namespace quenbrastile::platform
