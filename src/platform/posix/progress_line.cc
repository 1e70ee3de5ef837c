// The progress line at a terminal (platform/progress.h): drawn on standard
// error with the terminal's own carriage return and clear-to-end-of-line,
// only while the program is in the terminal's foreground, and erased with
// every row a terminal narrowed since may have wrapped it onto (up a row
// with the terminal's own sequence). The sink keeps its text and sequences
// itself, where its interrupt hooks reach them, so that the line can be
// taken away before a message or a stop and drawn again after a continue:
// from the line's Begin to its End it is a client of the interrupt layer,
// holds stops, which take effect only at the entry loop's reports, and
// hears of resizes, which are taken there too.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>

#include "platform/interrupts.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"
#include "platform/posix/terminfo.h"
#include "platform/progress.h"

namespace quenbrastile::platform {

namespace {

// Far beyond any terminal's carriage return, clear-to-end-of-line or row up.
constexpr std::size_t kLongestSequence = 32;
// Beyond the longest line, with the largest count.
constexpr std::size_t kLongestText = 96;

// The terminal's width now, 0 where it cannot be told.
int ColumnsNow() {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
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
    row_up_size_ = sequences.row_up.size();
    std::copy_n(sequences.row_up.data(), row_up_size_, row_up_);
  }

  ~TerminalProgressSink() override {
    Erase();
    Closed();
  }

  void Opened() override {
    InterruptsDeferred deferred;
    if (client_ >= 0) return;
    client_ = AddInterruptClient({.self = this,
                                  .on_the_cursor_line = OnTheCursorLine,
                                  .before_message = BeforeMessage,
                                  .before_stop = BeforeStop,
                                  .after_continue = AfterContinue,
                                  .after_resize = AfterResize});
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

  int Columns() override { return ColumnsNow(); }

  // A resize that comes between the two steps is not lost: the width is
  // read after this, for the drawing.
  bool Resized() override {
    if (!resized_) return false;
    resized_ = 0;
    return true;
  }

  void Draw(std::string_view text) override {
    InterruptsDeferred deferred;
    if (given_up_) return;
    text = text.substr(0, kLongestText);
    char drawing[sizeof drawing_];
    char* out = drawing;
    out = std::copy_n(line_start_, line_start_size_, out);
    out = std::copy(text.begin(), text.end(), out);
    out = std::copy_n(clear_to_end_, clear_to_end_size_, out);
    const std::string_view now(drawing, static_cast<std::size_t>(out - drawing));
    if (InForeground(STDERR_FILENO)) {
      // Over the line drawn last, whose size the erase still knows.
      const bool written =
          on_screen_ ? WriteErasing(now) : WriteAll(STDERR_FILENO, now.data(), now.size());
      on_screen_ = written;
      given_up_ = !written;
    }
    std::copy(now.begin(), now.end(), drawing_);
    drawing_size_ = now.size();
    text_size_ = text.size();
    shown_ = 1;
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
  // catalogue is still being written. A line the terminal was narrowed
  // below meanwhile waits for the next report, which draws the form that
  // fits.
  static void AfterContinue(void* self, bool) {
    auto& sink = *static_cast<TerminalProgressSink*>(self);
    if (sink.shown_ && !sink.on_screen_ && FitsOnTheRow(sink.text_size_, ColumnsNow()) &&
        InForeground(STDERR_FILENO)) {
      sink.PutOnScreen();
    }
  }
  // Noted only: the next report draws the line for the new width.
  static void AfterResize(void* self) { static_cast<TerminalProgressSink*>(self)->resized_ = 1; }

  void PutOnScreen() {
    if (WriteAll(STDERR_FILENO, drawing_, drawing_size_)) on_screen_ = 1;
  }

  void TakeOffScreen() {
    if (!on_screen_) return;
    on_screen_ = 0;
    if (!InForeground(STDERR_FILENO)) return;  // a write from the background would stop the program
    WriteErasing({});
  }

  // Takes the line last drawn away at the terminal's width now, then writes
  // `then`: a terminal narrowed since the drawing may have wrapped the line
  // onto rows above the cursor's, so each of those is cleared too, from the
  // cursor's row up, which leaves the cursor at the start of the line's
  // first row. Async-signal-safe: one write, from a buffer of its own.
  bool WriteErasing(std::string_view then) const {
    const int rows_above =
        std::min(RowsAboveTheCursor(text_size_, ColumnsNow()), static_cast<int>(kLongestText));
    if (rows_above == 0 && !then.empty()) {  // its carriage return is all the drawing needs
      return WriteAll(STDERR_FILENO, then.data(), then.size());
    }
    char erasing[(kLongestText + 1) * 2 * kLongestSequence + sizeof drawing_];
    char* out = std::copy_n(line_start_, line_start_size_, erasing);
    for (int row = 0; row < rows_above; ++row) {
      out = std::copy_n(clear_to_end_, clear_to_end_size_, out);
      out = std::copy_n(row_up_, row_up_size_, out);
    }
    if (then.empty()) out = std::copy_n(clear_to_end_, clear_to_end_size_, out);
    out = std::copy(then.begin(), then.end(), out);
    return WriteAll(STDERR_FILENO, erasing, static_cast<std::size_t>(out - erasing));
  }

  char line_start_[kLongestSequence] = {};
  std::size_t line_start_size_ = 0;
  char clear_to_end_[kLongestSequence] = {};
  std::size_t clear_to_end_size_ = 0;
  char row_up_[kLongestSequence] = {};
  std::size_t row_up_size_ = 0;
  // The line drawn, whole: carriage return, text, clear to the end.
  char drawing_[2 * kLongestSequence + kLongestText] = {};
  std::size_t drawing_size_ = 0;
  std::size_t text_size_ = 0;                 // its text's, in columns
  volatile std::sig_atomic_t shown_ = 0;      // the catalogue is being written, with a line
  volatile std::sig_atomic_t on_screen_ = 0;  // and the line is at the terminal now
  volatile std::sig_atomic_t resized_ = 0;    // the terminal, since the last report
  bool given_up_ = false;
  int client_ = -1;  // the handle the interrupt layer knows it by, while open
};

}  // namespace

std::unique_ptr<ProgressSink> ProgressSinkOfStandardError() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  const std::optional<ProgressSequences> sequences = ProgressSequencesOfTheTerminal(STDERR_FILENO);
  if (!sequences || sequences->line_start.size() > kLongestSequence ||
      sequences->clear_to_end.size() > kLongestSequence ||
      sequences->row_up.size() > kLongestSequence) {
    return nullptr;
  }
  return std::make_unique<TerminalProgressSink>(*sequences);
}

}  // namespace quenbrastile::platform
