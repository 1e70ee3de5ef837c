#include "platform/posix/terminal_screen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/interrupts.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"

namespace quenbrastile::platform {

TerminalScreen::TerminalScreen(int fd, std::optional<PromptScreen> screen) : fd_(fd) {
  InterruptsDeferred deferred;
  if (screen) {
    has_screen_ = true;
    Keep(enter_, screen->enter);
    Keep(clear_, screen->clear);
    Keep(leave_, screen->leave);
  }
  client_ = AddInterruptClient({.self = this,
                                .before_message = BeforeMessage,
                                .before_stop = BeforeStop,
                                .after_continue = AfterContinue});
}

TerminalScreen::~TerminalScreen() {
  InterruptsDeferred deferred;
  if (window_open_) CloseWindow();
  RemoveInterruptClient(client_);
}

void TerminalScreen::Keep(Sequence& kept, const std::string& sequence) {
  kept.size = std::min(sequence.size(), sizeof kept.text);
  std::memcpy(kept.text, sequence.data(), kept.size);
}

bool TerminalScreen::Put(const Sequence& sequence) const {
  return WriteAll(fd_, sequence.text, sequence.size);
}

// Kept for a continue to show again, cut to what the handler keeps.
void TerminalScreen::KeepShown(std::string_view text) {
  const std::string_view kept = text.substr(0, sizeof shown_);
  std::memcpy(shown_, kept.data(), kept.size());
  shown_size_ = kept.size();
}

bool TerminalScreen::ShowAgain() const { return WriteAll(fd_, shown_, shown_size_); }

bool TerminalScreen::EnterWindow() {
  if (!Put(enter_)) return false;
  window_on_screen_ = 1;
  return true;
}

// Before an interrupt's message: the window's screen goes, or a line
// waiting on a prompt, or on the echo of a typed interrupt, is ended.
void TerminalScreen::BeforeMessage(void* self, bool echoed) {
  auto& screen = *static_cast<TerminalScreen*>(self);
  if (screen.window_open_) {
    // A prompt in the window goes with it; the user's own screen never saw it.
    if (screen.window_on_screen_) screen.Put(screen.leave_);
  } else if ((screen.prompt_line_open_ && !screen.unshown_) || echoed) {
    WriteAll(screen.fd_, "\n");
  }
}

// Before a stop: the user's screen comes back for the shell's notices.
void TerminalScreen::BeforeStop(void* self) {
  auto& screen = *static_cast<TerminalScreen*>(self);
  if (!screen.window_on_screen_) return;
  screen.Put(screen.leave_);
  screen.window_on_screen_ = 0;
}

// Once the terminal is the program's again, its screen and question come
// back; a plain question, only after a stop that let the shell write.
void TerminalScreen::AfterContinue(void* self, bool stopped) {
  auto& screen = *static_cast<TerminalScreen*>(self);
  if (!InForeground(screen.fd_)) return;
  if (screen.window_open_) {
    const bool ready = screen.window_on_screen_ ? screen.Put(screen.clear_) : screen.EnterWindow();
    if (ready) screen.ShowAgain();
  } else if (stopped && (screen.unshown_ || screen.prompt_line_open_)) {
    screen.unshown_ = 0;
    screen.ShowAgain();
  }
}

bool TerminalScreen::OpenWindow() {
  if (!has_screen_) return true;
  InterruptsDeferred deferred;
  window_open_ = 1;
  HoldStops();
  shown_size_ = 0;
  return window_on_screen_ || !InForeground(fd_) || EnterWindow();
}

bool TerminalScreen::ShowInWindow(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  if (!window_on_screen_) {
    if (!InForeground(fd_)) return true;  // shown once the program is brought to the foreground
    if (!EnterWindow()) return false;
  }
  return WriteAll(fd_, text.data(), text.size());
}

bool TerminalScreen::CloseWindow() {
  InterruptsDeferred deferred;
  if (!window_open_) return true;
  window_open_ = 0;
  ReleaseStops();
  if (!window_on_screen_) return true;
  window_on_screen_ = 0;
  return Put(leave_);
}

void TerminalScreen::AwaitInput() {
  if (!window_open_ || HeldStopWatch() < 0) return;
  for (;;) {
    if (!InForeground(fd_)) {
      if (StopForTerminalInput()) continue;  // continued: in the foreground again, or not
      return;                                // the read says what is wrong
    }
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {HeldStopWatch(), POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;  // a continue, which showed the window again
      return;                        // the read says what is wrong
    }
    if (ready[0].revents != 0) return;
    if (ready[1].revents != 0) TakeAHeldStop();
  }
}

bool TerminalScreen::ShowAtTerminal(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  unshown_ = !InForeground(fd_);
  if (unshown_) return true;  // shown once the program is brought to the foreground
  return WriteAll(fd_, text.data(), text.size());
}

}  // namespace quenbrastile::platform
