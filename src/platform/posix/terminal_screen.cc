#include "platform/posix/terminal_screen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/interrupts.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"

namespace quenbrastile::platform {

namespace {

// A terminal's sequence, kept with its length: it may contain any byte.
struct Sequence {
  char text[kLongestScreenSequence] = {};
  std::size_t size = 0;
};

// What the handlers redraw or undo: a handler takes no parameters, so it
// lives here. The main line changes it only with interrupts deferred.
struct ScreenState {
  int fd = STDOUT_FILENO;  // where the prompts go
  int client = -1;         // the handle the signal handling knows it by
  // The terminal's own sequences for the window's screen (PromptScreen).
  Sequence enter, clear, leave;
  volatile std::sig_atomic_t window_open = 0;
  volatile std::sig_atomic_t window_on_screen = 0;
  char shown[512] = {};  // the last text at the terminal, to show again
  std::size_t shown_size = 0;
  volatile std::sig_atomic_t unshown = 0;  // a plain text waits for the foreground
};
ScreenState screen_state;

bool Put(const Sequence& sequence) {
  return WriteAll(screen_state.fd, sequence.text, sequence.size);
}

// Only another process group holding the terminal puts the program in the
// background: a terminal that is not the program's controlling one (`su -c`
// starts a session of its own) can neither stop it nor keep it back.
bool InForeground() {
  const pid_t group = tcgetpgrp(screen_state.fd);
  return group < 0 || group == getpgrp();
}

// Kept for a continue to show again, cut to what the handler keeps.
void KeepShown(std::string_view text) {
  const std::string_view kept = text.substr(0, sizeof screen_state.shown);
  std::memcpy(screen_state.shown, kept.data(), kept.size());
  screen_state.shown_size = kept.size();
}

bool ShowAgain() { return WriteAll(screen_state.fd, screen_state.shown, screen_state.shown_size); }

bool EnterWindow() {
  if (!Put(screen_state.enter)) return false;
  screen_state.window_on_screen = 1;
  return true;
}

// The signal handling's calls, async-signal-safe.

// Before an interrupt's message: the window's screen goes, or a line
// waiting on a prompt, or on the echo of a typed interrupt, is ended.
void BeforeMessage(bool echoed) {
  if (screen_state.window_open) {
    // A prompt in the window goes with it; the user's own screen never saw it.
    if (screen_state.window_on_screen) Put(screen_state.leave);
  } else if ((PromptLineOpen() && !screen_state.unshown) || echoed) {
    WriteAll(screen_state.fd, "\n");
  }
}

// Before a stop: the user's screen comes back for the shell's notices.
void BeforeStop() {
  if (!screen_state.window_on_screen) return;
  Put(screen_state.leave);
  screen_state.window_on_screen = 0;
}

// Once the terminal is the program's again, its screen and question come
// back; a plain question, only after a stop that let the shell write.
void AfterContinue(bool stopped) {
  if (!InForeground()) return;
  if (screen_state.window_open) {
    const bool ready = screen_state.window_on_screen ? Put(screen_state.clear) : EnterWindow();
    if (ready) ShowAgain();
  } else if (stopped && (screen_state.unshown || PromptLineOpen())) {
    screen_state.unshown = 0;
    ShowAgain();
  }
}

void Keep(Sequence& kept, const std::string& sequence) {
  kept.size = std::min(sequence.size(), sizeof kept.text);
  std::memcpy(kept.text, sequence.data(), kept.size);
}

}  // namespace

void StartTerminalScreen(int fd) {
  InterruptsDeferred deferred;
  screen_state.fd = fd;
  screen_state.shown_size = 0;
  screen_state.unshown = 0;
  screen_state.client = AddSignalClient({BeforeMessage, BeforeStop, AfterContinue});
}

void EndTerminalScreen() {
  InterruptsDeferred deferred;
  if (screen_state.client >= 0) RemoveSignalClient(screen_state.client);
  screen_state.client = -1;
}

bool OpenTerminalWindow(const PromptScreen& screen) {
  InterruptsDeferred deferred;
  Keep(screen_state.enter, screen.enter);
  Keep(screen_state.clear, screen.clear);
  Keep(screen_state.leave, screen.leave);
  screen_state.window_open = 1;
  HoldStops();
  screen_state.shown_size = 0;
  return screen_state.window_on_screen || !InForeground() || EnterWindow();
}

bool ShowInTerminalWindow(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  if (!screen_state.window_on_screen) {
    if (!InForeground()) return true;  // shown once the program is brought to the foreground
    if (!EnterWindow()) return false;
  }
  return WriteAll(screen_state.fd, text.data(), text.size());
}

bool CloseTerminalWindow() {
  InterruptsDeferred deferred;
  screen_state.window_open = 0;
  ReleaseStops();
  if (!screen_state.window_on_screen) return true;
  screen_state.window_on_screen = 0;
  return Put(screen_state.leave);
}

void AwaitTerminalInput() {
  if (!screen_state.window_open || HeldStopWatch() < 0) return;
  for (;;) {
    if (!InForeground()) {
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

bool ShowAtTerminal(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  screen_state.unshown = !InForeground();
  if (screen_state.unshown) return true;  // shown once the program is brought to the foreground
  return WriteAll(screen_state.fd, text.data(), text.size());
}

}  // namespace quenbrastile::platform
