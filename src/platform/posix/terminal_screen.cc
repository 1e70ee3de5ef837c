#include "platform/posix/terminal_screen.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/interrupts.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"

namespace quenbrastile::platform {

namespace {

// What the handlers redraw or undo: a handler takes no parameters, so it
// lives here. The main line changes it only with interrupts held back.
struct ScreenState {
  // The terminal's own sequences for the window's screen (PromptScreen).
  char enter[kLongestScreenSequence + 1] = {};
  char clear[kLongestScreenSequence + 1] = {};
  char leave[kLongestScreenSequence + 1] = {};
  volatile std::sig_atomic_t window_open = 0;
  volatile std::sig_atomic_t window_on_screen = 0;
  char shown[512] = {};                 // the last text at the terminal, to show again
  volatile std::sig_atomic_t held = 0;  // a plain text waits for the foreground
};
ScreenState screen_state;

// Only another process group holding the terminal puts the program in the
// background: a terminal that is not the program's controlling one (`su -c`
// starts a session of its own) can neither stop it nor hold it back.
bool InForeground() {
  const pid_t group = tcgetpgrp(STDOUT_FILENO);
  return group < 0 || group == getpgrp();
}

// Kept for a continue to show again, cut to what the handler can hold.
void KeepShown(std::string_view text) {
  const std::string_view kept = text.substr(0, sizeof screen_state.shown - 1);
  std::memcpy(screen_state.shown, kept.data(), kept.size());
  screen_state.shown[kept.size()] = '\0';
}

bool EnterWindow() {
  if (!WriteAll(STDOUT_FILENO, screen_state.enter)) return false;
  screen_state.window_on_screen = 1;
  return true;
}

// A stop came while the window was open: the terminal is given back, and
// the stop takes effect, unless a continue has already dropped it. The
// continue, held back until the stop is held again, shows the window again.
void StopWithTheTerminalGivenBack() {
  InterruptsDeferred deferred;
  if (screen_state.window_on_screen) {
    WriteAll(STDOUT_FILENO, screen_state.leave);
    screen_state.window_on_screen = 0;
  }
  LetAHeldStopTakeEffect();
}

}  // namespace

bool OpenTerminalWindow(const PromptScreen& screen) {
  InterruptsDeferred deferred;
  for (auto [kept, sequence] :
       {std::pair{screen_state.enter, &screen.enter}, std::pair{screen_state.clear, &screen.clear},
        std::pair{screen_state.leave, &screen.leave}}) {
    const std::size_t size = std::min(sequence->size(), kLongestScreenSequence);
    std::memcpy(kept, sequence->data(), size);
    kept[size] = '\0';
  }
  screen_state.window_open = 1;
  HoldStops(true);
  screen_state.shown[0] = '\0';
  return screen_state.window_on_screen || !InForeground() || EnterWindow();
}

bool ShowInTerminalWindow(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  if (!screen_state.window_on_screen) {
    if (!InForeground()) return true;  // shown once the program is brought to the foreground
    if (!EnterWindow()) return false;
  }
  return WriteAll(STDOUT_FILENO, text.data(), text.size());
}

bool CloseTerminalWindow() {
  InterruptsDeferred deferred;
  screen_state.window_open = 0;
  HoldStops(false);
  if (!screen_state.window_on_screen) return true;
  screen_state.window_on_screen = 0;
  return WriteAll(STDOUT_FILENO, screen_state.leave);
}

bool ShowAtTerminal(std::string_view text) {
  InterruptsDeferred deferred;
  KeepShown(text);
  screen_state.held = !InForeground();
  if (screen_state.held) return true;  // shown once the program is brought to the foreground
  return WriteAll(STDOUT_FILENO, text.data(), text.size());
}

void AwaitTerminalInput() {
  const int stop_watch = HeldStopWatch();
  // In the background the read itself stops the program, as it must.
  if (!screen_state.window_open || stop_watch < 0) return;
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

void ClearTheWayForAMessage(bool echoed) {
  if (screen_state.window_open) {
    // A prompt in the window goes with it; the user's own screen never saw it.
    if (screen_state.window_on_screen) WriteAll(STDOUT_FILENO, screen_state.leave);
  } else if ((PromptLineOpen() && !screen_state.held) || echoed) {
    WriteAll(STDOUT_FILENO, "\n");
  }
}

void ShowAgainAfterAContinue() {
  if (!InForeground()) return;
  if (screen_state.window_open) {
    const bool ready =
        screen_state.window_on_screen ? WriteAll(STDOUT_FILENO, screen_state.clear) : EnterWindow();
    if (ready) WriteAll(STDOUT_FILENO, screen_state.shown);
  } else if (screen_state.held || PromptLineOpen()) {
    screen_state.held = 0;
    WriteAll(STDOUT_FILENO, screen_state.shown);
  }
}

}  // namespace quenbrastile::platform
