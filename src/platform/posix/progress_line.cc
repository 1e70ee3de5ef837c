// The progress line at a terminal (platform/progress.h): drawn on standard
// error with the terminal's own carriage return and clear-to-end-of-line,
// only while the program is in the terminal's foreground. The sink keeps
// its text and sequences itself, where its interrupt hooks reach them, so
// that the line can be taken away before a message or a stop and drawn
// again after a continue: from the line's Begin to its End it is a client
// of the interrupt layer, and holds stops, which take effect only at the
// entry loop's reports.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

bool FitsTheTerminal(std::size_t text_size) {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return true;
  return text_size < size.ws_col;  // the cursor after it stays on the row
}

// Draws over the line it drew last. A line it cannot write is given up, and
// the run goes on: the catalogue is what the run is for, and a terminal that
// no longer takes writes will be told nothing else either. While open it is
// a client of the interrupt layer, and holds stops: Ctrl-Z then takes effect
// only at a safe point, after the line is erased, never halfway through
// drawing it; a continue draws it again. What its hooks read, the main line
// changes only with interrupts deferred.
class TerminalProgressSink final : public ProgressSink {
 public:
  explicit TerminalProgressSink(const ProgressSequences& sequences) {
    line_start_size_ = sequences.line_start.size();
    std::copy_n(sequences.line_start.data(), line_start_size_, line_start_);
    clear_to_end_size_ = sequences.clear_to_end.size();
    std::copy_n(sequences.clear_to_end.data(), clear_to_end_size_, clear_to_end_);
    const std::string erasing = sequences.line_start + sequences.clear_to_end;
    erasing_size_ = erasing.size();
    std::copy_n(erasing.data(), erasing_size_, erasing_);
  }

  ~TerminalProgressSink() override {
    Erase();
    Closed();
  }

  void Opened() override {
    InterruptsDeferred deferred;
    if (client_ >= 0) return;
    InterruptClient client;
    client.self = this;
    client.on_the_cursor_line = OnTheCursorLine;
    client.before_message = BeforeMessage;
    client.before_stop = BeforeStop;
    client.after_continue = AfterContinue;
    client_ = AddInterruptClient(client);
    HoldStops();
  }

  void Closed() override {
    InterruptsDeferred deferred;
    if (client_ < 0) return;
    shown_ = 0;
    TakeOffScreen();
    ReleaseStops();  // one held now takes effect as the deferral ends, the line gone
    RemoveInterruptClient(client_);
    client_ = -1;
  }

  void AtASafePoint() override { TakeAHeldStop(); }

  void Draw(std::string_view text) override {
    InterruptsDeferred deferred;
    if (given_up_) return;
    const std::size_t room = sizeof drawing_ - line_start_size_ - clear_to_end_size_;
    text = text.substr(0, room);
    char* out = drawing_;
    out = std::copy_n(line_start_, line_start_size_, out);
    out = std::copy(text.begin(), text.end(), out);
    out = std::copy_n(clear_to_end_, clear_to_end_size_, out);
    drawing_size_ = static_cast<std::size_t>(out - drawing_);
    shown_ = 1;
    fits_ = FitsTheTerminal(text.size());
    if (!fits_) {
      TakeOffScreen();
    } else if (InForeground(STDERR_FILENO)) {
      PutOnScreen();
      given_up_ = !on_screen_;
    }
  }

  void Erase() override {
    InterruptsDeferred deferred;
    shown_ = 0;
    TakeOffScreen();
  }

 private:
  // The interrupt layer's calls, async-signal-safe.
  static bool OnTheCursorLine(void* self) {
    const auto& sink = *static_cast<TerminalProgressSink*>(self);
    return sink.on_screen_ && InForeground(STDERR_FILENO);
  }
  static void BeforeMessage(void* self, bool) {
    static_cast<TerminalProgressSink*>(self)->TakeOffScreen();
  }
  static void BeforeStop(void* self) { static_cast<TerminalProgressSink*>(self)->TakeOffScreen(); }
  // Drawn again once the program is in the terminal's foreground, while the
  // catalogue is still being written.
  static void AfterContinue(void* self, bool) {
    auto& sink = *static_cast<TerminalProgressSink*>(self);
    if (sink.shown_ && sink.fits_ && !sink.on_screen_ && InForeground(STDERR_FILENO)) {
      sink.PutOnScreen();
    }
  }

  void PutOnScreen() {
    if (WriteAll(STDERR_FILENO, drawing_, drawing_size_)) on_screen_ = 1;
  }

  void TakeOffScreen() {
    if (!on_screen_) return;
    on_screen_ = 0;
    if (!InForeground(STDERR_FILENO)) return;  // a write from the background would stop the program
    WriteAll(STDERR_FILENO, erasing_, erasing_size_);
  }

  char line_start_[kLongestSequence] = {};
  std::size_t line_start_size_ = 0;
  char clear_to_end_[kLongestSequence] = {};
  std::size_t clear_to_end_size_ = 0;
  char erasing_[2 * kLongestSequence] = {};  // carriage return, clear to the end
  std::size_t erasing_size_ = 0;
  // The line drawn, whole: carriage return, text, clear to the end.
  char drawing_[2 * kLongestSequence + 96] = {};
  std::size_t drawing_size_ = 0;
  volatile std::sig_atomic_t shown_ = 0;      // the catalogue is being written, with a line
  volatile std::sig_atomic_t on_screen_ = 0;  // and the line is at the terminal now
  volatile std::sig_atomic_t fits_ = 0;       // narrower than the terminal, so on one row
  bool given_up_ = false;
  int client_ = -1;  // the handle the interrupt layer knows it by, while open
};

}  // namespace

std::unique_ptr<ProgressSink> ProgressSinkOfStandardError() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  const std::optional<ProgressSequences> sequences = ProgressSequencesOfTheTerminal(STDERR_FILENO);
  if (!sequences || sequences->line_start.size() > kLongestSequence ||
      sequences->clear_to_end.size() > kLongestSequence) {
    return nullptr;
  }
  return std::make_unique<TerminalProgressSink>(*sequences);
}

}  // namespace quenbrastile::platform
