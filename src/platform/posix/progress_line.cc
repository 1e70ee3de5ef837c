#include "platform/posix/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/interrupts.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"
#include "platform/posix/terminfo.h"
#include "platform/progress.h"

namespace quenbrastile::platform {

namespace {

// Far beyond any terminal's carriage return or clear-to-end-of-line.
constexpr std::size_t kLongestSequence = 32;

// What the handlers erase and draw again: a handler takes no parameters, so
// it lives here. The main line changes it only with interrupts held back.
struct LineState {
  char line_start[kLongestSequence] = {};
  std::size_t line_start_size = 0;
  char clear_to_end[kLongestSequence] = {};
  std::size_t clear_to_end_size = 0;
  char erasing[2 * kLongestSequence] = {};  // carriage return, clear to the end
  std::size_t erasing_size = 0;
  // The line drawn, whole: carriage return, text, clear to the end.
  char drawing[2 * kLongestSequence + 96] = {};
  std::size_t drawing_size = 0;
  volatile std::sig_atomic_t shown = 0;      // the catalogue is being written, with a line
  volatile std::sig_atomic_t on_screen = 0;  // and the line is at the terminal now
  volatile std::sig_atomic_t fits = 0;       // narrower than the terminal, so on one row
};
LineState line_state;

// As the prompt screen has it: only another process group holding the
// terminal puts the program in the background.
bool InForeground() {
  const pid_t group = tcgetpgrp(STDERR_FILENO);
  return group < 0 || group == getpgrp();
}

void PutOnScreen() {
  if (WriteAll(STDERR_FILENO, line_state.drawing, line_state.drawing_size)) {
    line_state.on_screen = 1;
  }
}

bool TakeOffScreen() {
  if (!line_state.on_screen) return false;
  line_state.on_screen = 0;
  if (!InForeground()) return false;  // a write from the background would stop the program
  return WriteAll(STDERR_FILENO, line_state.erasing, line_state.erasing_size);
}

bool FitsTheTerminal(std::size_t text_size) {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return true;
  return text_size < size.ws_col;  // the cursor after it stays on the row
}

// The signal handling's calls, async-signal-safe.

void BeforeMessage(bool) { TakeOffScreen(); }

void BeforeStop() { TakeOffScreen(); }

void AfterContinue(bool) { DrawProgressLineAgain(); }

bool HoldsTheCursorLine() { return line_state.on_screen && InForeground(); }

// Draws over the line it drew last. A line it cannot write is given up, and
// the run goes on: the catalogue is what the run is for, and a terminal that
// no longer takes writes will be told nothing else either. While open it is
// a client of the signal handling, and holds stops: Ctrl-Z then takes effect
// only at a safe point, after the line is erased, never halfway through
// drawing it; a continue draws it again.
class TerminalProgressSink final : public ProgressSink {
 public:
  ~TerminalProgressSink() override {
    Erase();
    Closed();
  }

  void Opened() override {
    InterruptsDeferred deferred;
    if (client_ >= 0) return;
    client_ = AddSignalClient({BeforeMessage, BeforeStop, AfterContinue, HoldsTheCursorLine});
    HoldStops();
  }

  void Closed() override {
    InterruptsDeferred deferred;
    if (client_ < 0) return;
    line_state.shown = 0;
    TakeOffScreen();
    ReleaseStops();  // one held now takes effect as the deferral ends, the line gone
    RemoveSignalClient(client_);
    client_ = -1;
  }

  void AtASafePoint() override { TakeAHeldStop(); }

  void Draw(std::string_view text) override {
    InterruptsDeferred deferred;
    if (given_up_) return;
    const std::size_t room =
        sizeof line_state.drawing - line_state.line_start_size - line_state.clear_to_end_size;
    text = text.substr(0, room);
    char* out = line_state.drawing;
    out = std::copy_n(line_state.line_start, line_state.line_start_size, out);
    out = std::copy(text.begin(), text.end(), out);
    out = std::copy_n(line_state.clear_to_end, line_state.clear_to_end_size, out);
    line_state.drawing_size = static_cast<std::size_t>(out - line_state.drawing);
    line_state.shown = 1;
    line_state.fits = FitsTheTerminal(text.size());
    if (!line_state.fits) {
      TakeOffScreen();
    } else if (InForeground()) {
      PutOnScreen();
      given_up_ = !line_state.on_screen;
    }
  }

  void Erase() override {
    InterruptsDeferred deferred;
    line_state.shown = 0;
    TakeOffScreen();
  }

 private:
  bool given_up_ = false;
  int client_ = -1;  // the handle the signal handling knows it by, while open
};

}  // namespace

bool EraseProgressLine() { return TakeOffScreen(); }

void DrawProgressLineAgain() {
  if (line_state.shown && line_state.fits && !line_state.on_screen && InForeground()) {
    PutOnScreen();
  }
}

std::unique_ptr<ProgressSink> ProgressSinkOfStandardError() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  const std::optional<ProgressSequences> sequences = ProgressSequencesOfTheTerminal(STDERR_FILENO);
  if (!sequences || sequences->line_start.size() > kLongestSequence ||
      sequences->clear_to_end.size() > kLongestSequence) {
    return nullptr;
  }
  InterruptsDeferred deferred;
  std::memcpy(line_state.line_start, sequences->line_start.data(), sequences->line_start.size());
  line_state.line_start_size = sequences->line_start.size();
  std::memcpy(line_state.clear_to_end, sequences->clear_to_end.data(),
              sequences->clear_to_end.size());
  line_state.clear_to_end_size = sequences->clear_to_end.size();
  const std::string erasing = sequences->line_start + sequences->clear_to_end;
  std::memcpy(line_state.erasing, erasing.data(), erasing.size());
  line_state.erasing_size = erasing.size();
  return std::make_unique<TerminalProgressSink>();
}

}  // namespace quenbrastile::platform
