#include "platform/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quenbrastile::platform {
namespace {

using std::chrono::milliseconds;

class FakeClock final : public ProgressClock {
 public:
  std::chrono::steady_clock::duration Now() override { return now; }
  std::chrono::steady_clock::duration now = std::chrono::hours(5);
};

// What was drawn and erased, in order: "draw <text>", "erase"; with
// `everything`, the opening, the closing and the safe points too.
class RecordingSink final : public ProgressSink {
 public:
  void Draw(std::string_view text) override { seen.push_back("draw " + std::string(text)); }
  void Erase() override { seen.push_back("erase"); }
  void Opened() override {
    if (everything) seen.push_back("opened");
  }
  void Closed() override {
    if (everything) seen.push_back("closed");
  }
  void AtASafePoint() override {
    if (everything) seen.push_back("safe point");
  }
  int Columns() override { return columns; }
  bool Resized() override { return std::exchange(resized, false); }
  std::vector<std::string> seen;
  bool everything = false;
  int columns = 0;
  bool resized = false;
};

struct LineUnderTest {
  FakeClock clock;
  RecordingSink sink;
  ProgressLine line{clock, sink};

  // Begins at the clock's time, then reports each step `after` the beginning.
  struct Step {
    milliseconds after;
    std::int64_t written;
  };
  void Run(std::int64_t count, const std::vector<Step>& steps) {
    const auto begun = clock.now;
    line.Begin(count);
    for (const Step& step : steps) {
      clock.now = begun + step.after;
      line.Written(step.written);
    }
  }
};

TEST(ProgressText, CountsTheEntriesAndThePercentRoundedDown) {
  const struct {
    std::int64_t written, count;
    const char* text;
  } cases[] = {
      {0, 10, "0 of 10 entries written (0%)"},
      {4096, 1000000, "4096 of 1000000 entries written (0%)"},
      {199999, 1000000, "199999 of 1000000 entries written (19%)"},
      {999999, 1000000, "999999 of 1000000 entries written (99%)"},
      {1000000, 1000000, "1000000 of 1000000 entries written (100%)"},
      // The largest count: the product must not overflow on its way to the percent.
      {2147483646, 2147483647, "2147483646 of 2147483647 entries written (99%)"},
      {2147483647, 2147483647, "2147483647 of 2147483647 entries written (100%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressText(c.written, c.count), c.text);
}

// Each form at the narrowest terminal it fits, and one column less, where
// the next shorter takes its place: the cursor must stay on the text's row.
TEST(ProgressText, TheLongestFormThatLeavesTheCursorOnItsRow) {
  const struct {
    std::int64_t written, count;
    int columns;
    const char* text;
  } cases[] = {
      {431104, 1000000, 0, "431104 of 1000000 entries written (43%)"},  // width not known
      {431104, 1000000, 200, "431104 of 1000000 entries written (43%)"},
      {431104, 1000000, 40, "431104 of 1000000 entries written (43%)"},
      {431104, 1000000, 39, "431104 of 1000000 (43%)"},
      {431104, 1000000, 24, "431104 of 1000000 (43%)"},
      {431104, 1000000, 23, "43%"},
      {431104, 1000000, 4, "43%"},
      {431104, 1000000, 3, ""},
      {431104, 1000000, 1, ""},
      {1000000, 1000000, 42, "1000000 of 1000000 entries written (100%)"},
      {1000000, 1000000, 41, "1000000 of 1000000 (100%)"},
      {1000000, 1000000, 5, "100%"},
      {1000000, 1000000, 4, ""},
      {2147483647, 2147483647, 48, "2147483647 of 2147483647 entries written (100%)"},
      {2147483647, 2147483647, 47, "2147483647 of 2147483647 (100%)"},
      {2147483647, 2147483647, 10, "100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(c.written, c.count, c.columns), c.text) << c.columns << " columns";
  }
}

// A re-wrapping terminal's rows: the cursor after the last character, held
// at the end of the last row when the text fills it exactly.
TEST(RowsAboveTheCursor, TheRowsALineTakesOnceWrappedToTheWidth) {
  const struct {
    std::size_t text_columns;
    int columns;
    int rows_above;
  } cases[] = {
      {39, 0, 0},  {39, 80, 0}, {39, 40, 0}, {39, 39, 0}, {39, 38, 1}, {39, 20, 1},  {40, 20, 1},
      {41, 20, 2}, {39, 13, 2}, {39, 10, 3}, {39, 1, 38}, {0, 10, 0},  {48, 200, 0}, {3, 200, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowsAboveTheCursor(c.text_columns, c.columns), c.rows_above)
        << c.text_columns << " characters, " << c.columns << " columns";
  }
}

TEST(ProgressLine, ShowsNothingInTheFirstSecondThenAFewTimesASecondAtMost) {
  const struct {
    const char* what;
    std::int64_t count;
    std::vector<LineUnderTest::Step> steps;
    std::vector<std::string> expected;
  } cases[] = {
      {"a long run",
       1000000,
       {
           {milliseconds(0), 4096},
           {milliseconds(999), 8192},      // not yet a second
           {milliseconds(1000), 12288},    // drawn
           {milliseconds(1100), 16384},    // too soon after it
           {milliseconds(1249), 20480},    // still too soon
           {milliseconds(1250), 24576},    // drawn
           {milliseconds(1260), 28672},    // too soon
           {milliseconds(3000), 500000},   // drawn
           {milliseconds(3001), 1000000},  // the last: drawn at once
       },
       {
           "draw 12288 of 1000000 entries written (1%)",
           "draw 24576 of 1000000 entries written (2%)",
           "draw 500000 of 1000000 entries written (50%)",
           "draw 1000000 of 1000000 entries written (100%)",
           "erase",
       }},
      // Neither drawn nor erased.
      {"a run done within the first second",
       10000,
       {{milliseconds(10), 4096}, {milliseconds(20), 8192}, {milliseconds(30), 10000}},
       {}},
      {"an empty catalogue", 0, {{milliseconds(5000), 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineUnderTest progress;
    progress.Run(c.count, c.steps);
    progress.line.End();
    EXPECT_EQ(progress.sink.seen, c.expected);
  }
}

// The form is the one that fits the terminal at each drawing, and a resize
// draws the line again at the next report, however soon after the last
// drawing; a resize before the line is first due draws nothing.
TEST(ProgressLine, DrawnInTheFormThatFitsAndAgainAtOnceAfterAResize) {
  LineUnderTest progress;
  progress.sink.columns = 80;
  const auto begun = progress.clock.now;
  progress.line.Begin(1000000);
  const struct {
    milliseconds after;
    std::int64_t written;
    int columns;  // before the report
    bool resized;
  } steps[] = {
      {milliseconds(500), 4096, 30, true},     // not yet due
      {milliseconds(1000), 8192, 30, false},   // due
      {milliseconds(1010), 12288, 80, true},   // resized: at once
      {milliseconds(1020), 16384, 80, false},  // too soon
      {milliseconds(1030), 20480, 10, true},  {milliseconds(1040), 24576, 2, true},  // nothing fits
      {milliseconds(1050), 28672, 2, false},  {milliseconds(1060), 32768, 200, true},
  };
  for (const auto& step : steps) {
    progress.clock.now = begun + step.after;
    progress.sink.columns = step.columns;
    progress.sink.resized = step.resized;
    progress.line.Written(step.written);
  }
  progress.line.End();
  const std::vector<std::string> expected = {
      "draw 8192 of 1000000 (0%)",
      "draw 12288 of 1000000 entries written (1%)",
      "draw 2%",
      "erase",
      "draw 32768 of 1000000 entries written (3%)",
      "erase",
  };
  EXPECT_EQ(progress.sink.seen, expected);
}

TEST(ProgressLine, EndedEarlyItIsErasedOnceAndDrawsNoMore) {
  // A failed write leaves the loop between two reports.
  LineUnderTest progress;
  progress.Run(1000000, {{milliseconds(1500), 40960}});
  progress.line.End();
  progress.line.End();
  progress.clock.now += std::chrono::seconds(10);
  progress.line.Written(81920);
  const std::vector<std::string> expected = {
      "draw 40960 of 1000000 entries written (4%)",
      "erase",
  };
  EXPECT_EQ(progress.sink.seen, expected);
}

// The sink takes part in signals only while the line may be drawn, and a
// stop at a safe point finds the newest drawing on the terminal: the safe
// point follows the drawing at the same report.
TEST(ProgressLine, TheSinkIsOpenFromBeginToEndWithASafePointAfterEachReport) {
  const struct {
    const char* what;
    std::int64_t count;
    bool ended_twice;
    std::vector<std::string> expected;
  } cases[] = {
      {"drawn",
       1000000,
       false,
       {"opened", "safe point", "draw 8192 of 1000000 entries written (0%)", "safe point", "erase",
        "closed"}},
      {"ended twice",
       1000000,
       true,
       {"opened", "safe point", "draw 8192 of 1000000 entries written (0%)", "safe point", "erase",
        "closed"}},
      {"an empty catalogue", 0, false, {"opened", "closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineUnderTest progress;
    progress.sink.everything = true;
    progress.Run(c.count, {{milliseconds(10), 4096}, {milliseconds(1500), 8192}});
    progress.line.End();
    if (c.ended_twice) progress.line.End();
    EXPECT_EQ(progress.sink.seen, c.expected);
  }
}

}  // namespace
}  // namespace quenbrastile::platform
