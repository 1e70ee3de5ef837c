#include "platform/progress.h"

#include "platform/interrupts.h"

namespace quenbrastile::platform {

namespace {

class SteadyClock final : public ProgressClock {
 public:
  std::chrono::steady_clock::duration Now() override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
};

// The line with the sink and clock it draws by, all owned together.
class SystemProgressLine final : public Progress {
 public:
  explicit SystemProgressLine(std::unique_ptr<ProgressSink> sink)
      : sink_(std::move(sink)), line_(clock_, *sink_) {}
  void Begin(std::int64_t count) override { line_.Begin(count); }
  void Written(std::int64_t written) override { line_.Written(written); }
  void End() override { line_.End(); }

 private:
  SteadyClock clock_;
  std::unique_ptr<ProgressSink> sink_;
  ProgressLine line_;
};

// Nothing shown; its reports take interrupts all the same.
class UnseenProgress final : public Progress {
 public:
  void Begin(std::int64_t) override {}
  void Written(std::int64_t) override { TakeInterrupts(); }
  void End() override {}
};

}  // namespace

void ProgressSink::AtASafePoint() { TakeInterrupts(); }

std::string ProgressText(std::int64_t written, std::int64_t count, int columns) {
  const std::int64_t percent = count > 0 ? written * 100 / count : 100;
  const std::string percent_text = std::to_string(percent) + "%";
  const std::string counts = std::to_string(written) + " of " + std::to_string(count);
  for (const std::string& text : {counts + " entries written (" + percent_text + ")",
                                  counts + " (" + percent_text + ")", percent_text}) {
    if (FitsOnTheRow(text.size(), columns)) return text;
  }
  return "";
}

bool FitsOnTheRow(std::size_t text_columns, int columns) {
  return columns <= 0 || text_columns < static_cast<std::size_t>(columns);
}

int RowsAboveTheCursor(std::size_t text_columns, int columns) {
  if (columns <= 0 || text_columns == 0) return 0;
  // Full rows above the last: a text exactly as wide as the rows leaves the
  // cursor on its last row, held at the end until the next character.
  return static_cast<int>((text_columns - 1) / static_cast<std::size_t>(columns));
}

void ProgressLine::Begin(std::int64_t count) {
  if (begun_) End();
  count_ = count;
  drawn_ = false;
  begun_ = true;
  next_drawing_ = clock_.Now() + kFirstShownAfter;
  sink_.Opened();
}

void ProgressLine::Written(std::int64_t written) {
  if (count_ <= 0) return;  // not begun, or ended
  const auto now = clock_.Now();
  // Asked at every report, so that a resize is never left for a later one.
  const bool resized = sink_.Resized();
  if (now >= next_drawing_ || (drawn_ && (written == count_ || resized))) {
    const std::string text = ProgressText(written, count_, sink_.Columns());
    if (text.empty()) {
      sink_.Erase();  // too narrow for any form: nothing, until a resize makes room
    } else {
      sink_.Draw(text);
    }
    drawn_ = true;
    next_drawing_ = now + kRedrawnAfter;
  }
  // After the drawing, so that a stop finds the line at its newest.
  sink_.AtASafePoint();
}

void ProgressLine::End() {
  if (!begun_) return;
  begun_ = false;
  count_ = 0;
  if (drawn_) sink_.Erase();
  drawn_ = false;
  sink_.Closed();
}

std::unique_ptr<Progress> SystemProgress() {
  if (std::unique_ptr<ProgressSink> sink = ProgressSinkOfStandardError()) {
    return std::make_unique<SystemProgressLine>(std::move(sink));
  }
  return std::make_unique<UnseenProgress>();
}

}  // namespace quenbrastile::platform
