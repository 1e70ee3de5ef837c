#include "asteroid_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/catalogue_entry.h"
#include "testing/test_platform.h"

namespace quenbrastile {
namespace {

using ::testing::AnyOf;
using testing::EntryField;
using testing::EntryLineOf;
using testing::EntryText;
using testing::EventLog;
using ::testing::HasSubstr;
using testing::kEntryTemplate;
using testing::MemoryFileSystem;
using ::testing::Not;
using testing::ScriptedRandom;
using ::testing::StartsWith;

constexpr double kLargestUnit = 1.0 - 0x1p-53;  // the largest u a draw can give

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes the entries for the given indices into memory and returns the file.
std::string WriteEntries(RunSettings settings, ScriptedRandom& random,
                         const std::vector<std::int32_t>& indices) {
  EventLog events;
  MemoryFileSystem disk(events);
  auto channel = platform::OpenFileForOutput(disk, "out.ssc");
  for (std::int32_t index : indices) {
    settings.EntryIndex = index;
    WriteAsteroidEntry(settings, channel, random);
  }
  channel.Close();
  return disk.files.at("out.ssc");
}

RunSettings Bounds(std::int32_t minimum, std::int32_t maximum) {
  RunSettings settings;
  settings.SemiMajorAxisMinimum = minimum;
  settings.SemiMajorAxisMaximum = maximum;
  settings.SemiMajorAxisRange = std::int64_t{maximum} - minimum;
  return settings;
}

TEST(WriteAsteroidEntry, WritesTheWholeEntryDrawingInLineOrder) {
  // Four different draws, so a value in the wrong line or a draw out of order shows.
  ScriptedRandom random({0.4375, 0.25, 0.125, 0.8125});
  const std::string file = WriteEntries(Bounds(9000, 10000), random, {7});

  EXPECT_EQ(file, EntryText(7, {"13.75", "9250", "45", "26.25"}));
  EXPECT_EQ(file.back(), '\n');
  EXPECT_THAT(file, Not(HasSubstr("\r")));
  EXPECT_EQ(random.draws(), 4u);
}

TEST(WriteAsteroidEntry, EntriesDifferOnlyInTheirIndexAndDrawnLines) {
  ScriptedRandom random({0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9});
  const std::vector<std::string> lines =
      Lines(WriteEntries(Bounds(9000, 10000), random, {1, 1000}));
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[0], R"("ring-asteroid 1" "Sol/Venus")");
  EXPECT_EQ(lines[20], R"("ring-asteroid 1000" "Sol/Venus")");
  for (std::size_t line = 0; line < kEntryTemplate.size(); ++line) {
    const bool drawn_or_index = kEntryTemplate[line].field != EntryField::kNone;
    EXPECT_EQ(lines[line] == lines[line + 20], !drawn_or_index) << "line " << line + 1;
  }
  EXPECT_EQ(random.draws(), 8u);
}

struct DrawnValues {
  double radius, orbit_size, mean_anomaly, rotation_period;
};

// Reads the four drawn values back, checking each keeps its fixed text and
// has its sign position: a blank before a value of 0 or more.
DrawnValues ReadDrawnValues(const std::string& file) {
  const std::vector<std::string> lines = Lines(file);
  const auto value = [&lines](EntryField field) {
    const std::size_t line = EntryLineOf(field);
    const std::string_view keyword = kEntryTemplate[line].before;
    const std::string& text = lines.at(line);
    EXPECT_THAT(text, StartsWith(std::string(keyword)));
    const std::string number = text.substr(keyword.size());
    const double parsed = std::strtod(number.c_str(), nullptr);
    EXPECT_EQ(number.front(), parsed < 0 ? '-' : ' ') << text;
    EXPECT_THAT(number, Not(AnyOf(HasSubstr("e"), HasSubstr("E")))) << text;
    return parsed;
  };
  return {value(EntryField::kRadius), value(EntryField::kOrbitSize),
          value(EntryField::kMeanAnomaly), value(EntryField::kRotationPeriod)};
}

struct RangeCase {
  const char* name;
  std::int32_t minimum, maximum;
  double unit;
  double orbit_size;  // exactly what line 11 must carry
};

TEST(WriteAsteroidEntry, OrbitSizesStayWithinTheBounds) {
  const RangeCase cases[] = {
      {"lowest draw", 9000, 10000, 0.0, 9000},
      {"highest draw stays below a small maximum", 0, 1, kLargestUnit, 0.9999999999999999},
      {"highest draw rounds onto the maximum, never past it", 9000, 10000, kLargestUnit, 10000},
      {"zero range gives the minimum", 9000, 9000, kLargestUnit, 9000},
      {"negative range starts at the minimum", 10000, 9000, 0.0, 10000},
      {"negative range goes down to the maximum, never past it", 10000, 9000, kLargestUnit, 9000},
      {"range wider than 32 bits does not wrap", -2000000000, 2000000000, kLargestUnit,
       1999999999.9999995},
      {"widest range, lowest draw", INT32_MIN, INT32_MAX, 0.0, INT32_MIN},
      {"widest range, highest draw", INT32_MIN, INT32_MAX, kLargestUnit, 2147483646.9999995},
      {"negative bounds are written with their sign", -500, -100, 0.5, -300},
  };
  for (const RangeCase& c : cases) {
    ScriptedRandom random({0.5, c.unit, 0.5, 0.5});
    const DrawnValues values =
        ReadDrawnValues(WriteEntries(Bounds(c.minimum, c.maximum), random, {1}));
    EXPECT_EQ(values.orbit_size, c.orbit_size) << c.name;
    EXPECT_GE(values.orbit_size, std::min(c.minimum, c.maximum)) << c.name;
    EXPECT_LE(values.orbit_size, std::max(c.minimum, c.maximum)) << c.name;
  }
}

TEST(WriteAsteroidEntry, OtherValuesSpanTheirRangesUpperEndExcluded) {
  ScriptedRandom lowest({0.0});
  const DrawnValues low = ReadDrawnValues(WriteEntries(Bounds(9000, 10000), lowest, {1}));
  EXPECT_EQ(low.radius, 5);
  EXPECT_EQ(low.mean_anomaly, 0);
  EXPECT_EQ(low.rotation_period, 10);

  ScriptedRandom highest({kLargestUnit});
  const DrawnValues high = ReadDrawnValues(WriteEntries(Bounds(9000, 10000), highest, {1}));
  EXPECT_LT(high.radius, 25);
  EXPECT_LT(high.mean_anomaly, 360);
  EXPECT_LT(high.rotation_period, 30);
  EXPECT_GT(high.radius, 24.99);
  EXPECT_GT(high.mean_anomaly, 359.99);
  EXPECT_GT(high.rotation_period, 29.99);
}

}  // namespace
}  // namespace quenbrastile
