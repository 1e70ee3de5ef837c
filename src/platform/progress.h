#pragma once

// How far the catalogue is, for a person watching it being written: one
// line at the terminal, shown once the writing has taken about a second,
// updated a few times a second at most, and gone when the writing ends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// What the run tells of its writing. The entry loop calls Written only every
// kEntriesBetweenReports entries, so that its own cost stays out of the loop.
class Progress {
 public:
  static constexpr std::int32_t kEntriesBetweenReports = 4096;

  virtual ~Progress() = default;
  // The catalogue of `count` entries is begun.
  virtual void Begin(std::int64_t count) = 0;
  // `written` of them are written; the last call has all of them.
  virtual void Written(std::int64_t written) = 0;
  // The writing is over, however it ended: nothing of it stays shown.
  virtual void End() = 0;
};

// Shows nothing: for a test's run.
class NoProgress final : public Progress {
 public:
  void Begin(std::int64_t) override {}
  void Written(std::int64_t) override {}
  void End() override {}
};

// Where the line is drawn: each system's terminal or console.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Puts `text` in place of the line shown, if any, the cursor left after it.
  virtual void Draw(std::string_view text) = 0;
  // Takes the line away, the cursor left where the line began.
  virtual void Erase() = 0;
  // From Opened to Closed the line may be drawn: a sink that must keep it
  // right through signals (a stop, a continue) takes part in them meanwhile.
  virtual void Opened() {}
  virtual void Closed() {}
  // At every report, after any drawing: the entry loop's safe point, where
  // interrupts are taken (throws Interrupted) and, where the sink takes
  // part in job control, stops and continues.
  virtual void AtASafePoint();
  // The columns the terminal has now, or 0 where that cannot be told.
  virtual int Columns() { return 0; }
  // Whether the terminal was resized since this was last asked: asked at
  // every report, so that the line is drawn again for the new width there,
  // at a safe point, not in the middle of a drawing.
  virtual bool Resized() { return false; }
};

// The time since some fixed moment.
class ProgressClock {
 public:
  virtual ~ProgressClock() = default;
  virtual std::chrono::steady_clock::duration Now() = 0;
};

// "123456 of 1000000 entries written (12%)": the percent rounded down, so
// that 100% means all of them. At a terminal `columns` wide, the longest of
// that, "123456 of 1000000 (12%)" and "12%" that leaves the cursor on the
// same row after it, or "" where none does; with 0 columns (not known), the
// whole line.
std::string ProgressText(std::int64_t written, std::int64_t count, int columns = 0);

// Whether a text `text_columns` wide, drawn from the start of a row, leaves
// the cursor after it on that row of a terminal `columns` wide: one as wide
// as the terminal would put it past the end, where terminals differ. Where
// the width is not known (0), it does.
bool FitsOnTheRow(std::size_t text_columns, int columns);

// How many rows above the cursor's a line of `text_columns` characters,
// drawn from the start of a row, may now reach on a terminal `columns`
// wide: one that wraps its lines again when it is narrowed (tmux, most
// desktop terminals), or that got the line after it was narrowed, puts it
// on as many rows as it takes, the cursor after its last character there.
// 0 where the width is not known.
int RowsAboveTheCursor(std::size_t text_columns, int columns);

// The line: first drawn once kFirstShownAfter has passed since Begin, then
// again when kRedrawnAfter has passed since the last drawing, and once more
// for the last entry, so that it never stays short of the whole while the
// file goes to the disk; drawn again at once, in the form that fits, when
// the terminal was resized. End erases it if it was drawn. The sink is Opened
// at Begin, Closed at End, and at a safe point at every report.
class ProgressLine final : public Progress {
 public:
  static constexpr std::chrono::milliseconds kFirstShownAfter{1000};
  static constexpr std::chrono::milliseconds kRedrawnAfter{250};

  ProgressLine(ProgressClock& clock, ProgressSink& sink) : clock_(clock), sink_(sink) {}

  void Begin(std::int64_t count) override;
  void Written(std::int64_t written) override;
  void End() override;

 private:
  ProgressClock& clock_;
  ProgressSink& sink_;
  std::int64_t count_ = 0;
  std::chrono::steady_clock::duration next_drawing_{};
  bool drawn_ = false;
  bool begun_ = false;  // from Begin until End
};

// What each system's folder supplies: the sink at standard error when it
// is a terminal or console that can redraw a line, else nullptr.
std::unique_ptr<ProgressSink> ProgressSinkOfStandardError();

// The run's progress: a ProgressLine on the system's sink and clock where
// there is a sink; elsewhere (a pipe, a file, a terminal that cannot redraw
// a line) nothing shown, its reports the entry loop's safe points all the
// same.
std::unique_ptr<Progress> SystemProgress();

}  // namespace quenbrastile::platform
