// The progress line at a terminal (platform/progress.h): drawn on standard
// error with the terminal's own carriage return and clear-to-end-of-line,
// only while the program is in the terminal's foreground, and erased with
// every row a terminal narrowed since may have wrapped it onto (up a row
// with the terminal's own sequence). From the line's Begin to its End it
// holds stops, and at each report, its safe point, takes what job control
// brought: a stop (the line erased first), a continue (drawn again), a
// resize (drawn again for the new width).

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/failure.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"
#include "platform/posix/terminfo.h"
#include "platform/progress.h"

namespace quenbrastile::platform {

namespace {

// The terminal's width now, 0 where it cannot be told.
int ColumnsNow() {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// Draws over the line it drew last. A line it cannot write is given up, and
// the run goes on: the catalogue is what the run is for, and a terminal that
// no longer takes writes will be told nothing else either.
class TerminalProgressSink final : public ProgressSink, public CursorLineOwner {
 public:
  explicit TerminalProgressSink(ProgressSequences sequences) : sequences_(std::move(sequences)) {}

  ~TerminalProgressSink() override {
    Erase();
    Closed();
  }

  void Opened() override {
    if (open_) return;
    open_ = true;
    HoldStops();
  }

  void Closed() override {
    if (!open_) return;
    open_ = false;
    drawn_ = false;
    TakeOffScreen();
    ReleaseStops();  // one held now takes effect here, the line gone
  }

  void AtASafePoint() override {
    for (;;) {
      switch (TakeJobControl()) {
        case JobControl::kNothing:
          return;
        case JobControl::kStop:
          TakeOffScreen();
          TakeTheStop();
          AfterContinue();
          break;
        case JobControl::kContinued:
          AfterContinue();
          break;
        case JobControl::kResized:
          resized_ = true;
          break;
      }
    }
  }

  int Columns() override { return ColumnsNow(); }

  // Taken here too, so that the drawing that follows is for the new width.
  bool Resized() override { return TakeAResize() || std::exchange(resized_, false); }

  void Draw(std::string_view text) override {
    if (given_up_) return;
    const std::string now = sequences_.line_start + std::string(text) + sequences_.clear_to_end;
    if (InForeground(STDERR_FILENO)) {
      // Over the line drawn last, whose size the erase still knows.
      const bool written =
          on_screen_ ? WriteErasing(now) : WriteAll(STDERR_FILENO, now.data(), now.size());
      SetOnScreen(written);
      given_up_ = !written;
    }
    drawing_ = now;
    text_size_ = text.size();
    drawn_ = true;
  }

  void Erase() override {
    drawn_ = false;
    TakeOffScreen();
  }

  void TakeAwayForAMessage() override { TakeOffScreen(); }

 private:
  // Drawn again once the program is in the terminal's foreground, while the
  // catalogue is still being written. A line the terminal was narrowed
  // below meanwhile waits for the next drawing, which takes the form that
  // fits.
  void AfterContinue() {
    if (drawn_ && !on_screen_ && FitsOnTheRow(text_size_, ColumnsNow()) &&
        InForeground(STDERR_FILENO)) {
      SetOnScreen(WriteAll(STDERR_FILENO, drawing_.data(), drawing_.size()));
    }
  }

  void SetOnScreen(bool on_screen) {
    on_screen_ = on_screen;
    OwnTheCursorLine(on_screen ? this : nullptr);
  }

  void TakeOffScreen() {
    if (!on_screen_) return;
    SetOnScreen(false);
    if (!InForeground(STDERR_FILENO)) return;  // a write from the background would stop the program
    WriteErasing({});
  }

  // Takes the line last drawn away at the terminal's width now, then writes
  // `then`: a terminal narrowed since the drawing may have wrapped the line
  // onto rows above the cursor's, so each of those is cleared too, from the
  // cursor's row up, which leaves the cursor at the start of the line's
  // first row. One write.
  bool WriteErasing(std::string_view then) const {
    const int rows_above = RowsAboveTheCursor(text_size_, ColumnsNow());
    if (rows_above == 0 && !then.empty()) {  // its carriage return is all the drawing needs
      return WriteAll(STDERR_FILENO, then.data(), then.size());
    }
    std::string erasing = sequences_.line_start;
    for (int row = 0; row < rows_above; ++row) {
      erasing += sequences_.clear_to_end;
      erasing += sequences_.row_up;
    }
    if (then.empty()) erasing += sequences_.clear_to_end;
    erasing += then;
    return WriteAll(STDERR_FILENO, erasing.data(), erasing.size());
  }

  const ProgressSequences sequences_;
  std::string drawing_;        // the line drawn, whole: carriage return, text, clear to the end
  std::size_t text_size_ = 0;  // its text's, in columns
  bool open_ = false;          // from Begin to End
  bool drawn_ = false;         // the catalogue is being written, with a line
  bool on_screen_ = false;     // and the line is at the terminal now
  bool resized_ = false;       // the terminal, since the last drawing
  bool given_up_ = false;
};

}  // namespace

std::unique_ptr<ProgressSink> ProgressSinkOfStandardError() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  std::optional<ProgressSequences> sequences = ProgressSequencesOfTheTerminal(STDERR_FILENO);
  if (!sequences) return nullptr;
  return std::make_unique<TerminalProgressSink>(std::move(*sequences));
}

}  // namespace quenbrastile::platform
