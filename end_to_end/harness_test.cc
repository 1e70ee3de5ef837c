// The checker behind the end-to-end tests' verdicts on a catalogue: a
// checker that let a misfit through would pass a broken program.

#include "end_to_end/harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/catalogue_entry.h"

namespace quenbrastile::testing {
namespace {

using ::testing::Eq;

const DrawnText kMiddle = {"15", "9500", "180", "20"};

std::string Catalogue(long count) {
  std::string text;
  for (long index = 1; index <= count; ++index) text += EntryText(index, kMiddle);
  return text;
}

// The text with `from` replaced by `to`, where it first comes at or after `at`.
std::string Replaced(std::string text, const std::string& from, const std::string& to,
                     std::size_t at = 0) {
  const std::size_t where = text.find(from, at);
  EXPECT_NE(where, std::string::npos) << from;
  if (where != std::string::npos) text.replace(where, from.size(), to);
  return text;
}

TEST(CatalogueMisfit, AWholeCatalogueFitsAtEveryEdgeOfItsRanges) {
  const struct {
    const char* name;
    std::string text;
    long count;
    double minimum, maximum;
  } cases[] = {
      {"no entries", "", 0, 9000, 10000},
      {"middle values", Catalogue(3), 3, 9000, 10000},
      {"lowest values", EntryText(1, {"5", "9000", "0", "10"}), 1, 9000, 10000},
      {"highest values",
       EntryText(1, {"24.999999999999996", "10000", "359.99999999999994", "29.999999999999996"}), 1,
       9000, 10000},
      {"bounds the other way round", EntryText(1, {"15", "9000", "180", "20"}), 1, 10000, 9000},
      {"negative orbit sizes", EntryText(1, {"15", "-300", "180", "20"}), 1, -500, -100},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(CatalogueMisfit(c.text, c.count, c.minimum, c.maximum), Eq("")) << c.name;
  }
}

TEST(CatalogueMisfit, NamesTheFirstMisfit) {
  const std::string two = Catalogue(2);
  const std::string second_entry = "\"ring-asteroid 2\"";
  const struct {
    const char* name;
    std::string text;
    long count;
    std::string misfit;
  } cases[] = {
      {"a radius of exactly 25", EntryText(1, {"25", "9500", "180", "20"}), 1,
       "line 6 is out of range:           Radius 25"},
      {"a radius below 5", EntryText(1, {"4.999999999999999", "9500", "180", "20"}), 1,
       "line 6 is out of range:           Radius 4.999999999999999"},
      {"an orbit size past the maximum", EntryText(1, {"15", "10000.000000000002", "180", "20"}), 1,
       "line 11 is out of range:           SemiMajorAxis   10000.000000000002"},
      {"an orbit size below the minimum", EntryText(1, {"15", "8999", "180", "20"}), 1,
       "line 11 is out of range:           SemiMajorAxis   8999"},
      {"a mean anomaly of 360", EntryText(1, {"15", "9500", "360", "20"}), 1,
       "line 14 is out of range:           MeanAnomaly     360"},
      {"a rotation period of 30", EntryText(1, {"15", "9500", "180", "30"}), 1,
       "line 17 is out of range:           RotationPeriod  30"},
      {"a negative rotation period", EntryText(1, {"15", "9500", "180", "-20"}), 1,
       "line 17 is out of range:           RotationPeriod -20"},
      {"entries out of order", EntryText(2, kMiddle) + EntryText(1, kMiddle), 2,
       "line 1 is entry 2 where entry 1 belongs"},
      {"an entry left out", EntryText(1, kMiddle) + EntryText(3, kMiddle), 2,
       "line 21 is entry 3 where entry 2 belongs"},
      {"an entry of 19 lines", Replaced(two, "Albedo 0.1\n}\n\n", "Albedo 0.1\n}\n"), 2,
       "line 20 does not fit: \"ring-asteroid 2\" \"Sol/Venus\""},
      {"no final line feed", two.substr(0, two.size() - 1), 2,
       "ends after line 39, in entry 2 of 2"},
      {"fewer entries than asked", two, 3, "ends after line 40, in entry 3 of 3"},
      {"more entries than asked", two, 1, "more follows entry 1, at line 21"},
      {"text after the last entry", two + "x", 2, "more follows entry 2, at line 41"},
      {"a blank line after the last entry", two + "\n", 2, "more follows entry 2, at line 41"},
      {"CR LF line ends", Replaced(two, "{\n", "{\r\n"), 2, "line 2 does not fit: {\r"},
      {"a value with no sign position", Replaced(two, "Radius 15", "Radius15"), 2,
       "line 6 does not fit:           Radius15"},
      {"a value with an exponent", Replaced(two, "MeanAnomaly     180", "MeanAnomaly     1.8e2"), 2,
       "line 14 does not fit:           MeanAnomaly     1.8e2"},
      {"a blank too many in a fixed line",
       Replaced(two, "Period          735", "Period           735"), 2,
       "line 10 does not fit:           Period           735"},
      {"a changed fixed value", Replaced(two, "Albedo 0.1", "Albedo 0.2", two.find(second_entry)),
       2, "line 38 does not fit:           Albedo 0.2"},
      {"a number with a leading zero", Replaced(two, "asteroid 2", "asteroid 02"), 2,
       "line 21 does not fit: \"ring-asteroid 02\" \"Sol/Venus\""},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(CatalogueMisfit(c.text, c.count, 9000, 10000), Eq(c.misfit)) << c.name;
  }
}

}  // namespace
}  // namespace quenbrastile::testing
