#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/unit_random.h"
#include "testing/standard_fixed.h"

namespace quenbrastile::platform {
namespace {

using quenbrastile::testing::OurFixed;
using quenbrastile::testing::StandardFixed;

TEST(WholeNumberText, SignPositionThenPlainDigits) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {1, " 1"},
      {1000, " 1000"},
      {-1, "-1"},
      {INT32_MAX, " 2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::TextWritten(WholeNumber{c.value}), c.text);
}

TEST(RealText, ShortestFixedTextWithSignPosition) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {13.75, " 13.75"},
      {9000, " 9000"},
      {0, " 0"},
      {-0.0, " 0"},  // negative zero is not below zero
      {0.1, " 0.1"},
      {-300.5, "-300.5"},
      {24.999999999999996, " 24.999999999999996"},
      {2147483647, " 2147483647"},
      {-2147483648.0, "-2147483648"},
      {0x1p-53, " 0.00000000000000011102230246251565"},  // smallest draw: no exponent
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::TextWritten(RealNumber{c.value}), c.text) << c.text;
}

TEST(RealText, ReadsBackAsTheSameReal) {
  for (double value : {9999.999999999998, 1.0 / 3, 359.99999999999994, 1e-14 * 360, 1e9 + 0.5}) {
    const std::string text(testing::TextWritten(RealNumber{value}));
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(RealText, IsTheStandardFixedFormAtTheEdges) {
  constexpr double kBelowOne = 1 - 0x1p-53;  // the largest unit draw
  const double edges[] = {
      0,
      -0.0,
      1,
      -1,
      5,
      10,
      25,
      30,
      360,
      std::nextafter(25.0, 0),
      std::nextafter(360.0, 0),
      std::nextafter(30.0, 0),
      kBelowOne * 20 + 5,
      kBelowOne * 360,
      kBelowOne * 20 + 10,  // the largest draws
      0x1p-53 * 20 + 5,
      0x1p-53 * 360,
      0x1p-53 * 20 + 10,
      0x1p-53,  // the smallest
      2147483647,
      -2147483648.0,
      4294967295.0,
      -4294967295.0,  // the 32-bit bounds, a range
      kBelowOne * 4294967295.0 - 2147483648.0,
      -2147483648.0 + 0x1p-53 * 4294967295.0,
      -9000.5,
      -0.1,
      -1e-9,
      -2147483647.5,
      9999.999999999998,
      1.0 / 3,
      0x1p52 + 1,
      0x1p53 - 1,
      0x1p53,
      0x1p53 + 2,
      1e22,
      1e23,
      123456789012345680000.0,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(),
      1e-100,
      -1e-120,
      1e120,
      -1.374996415868751e+126,
      1.374996415868751e+126,  // a line's length with and without '-'

  };
  for (double value : edges) {
    EXPECT_EQ(OurFixed(value), StandardFixed(value)) << value;
  }
  for (int power = -30; power <= 30; ++power) {
    for (double sign : {1.0, -1.0}) {
      const double value = sign * std::pow(10.0, power);
      EXPECT_EQ(OurFixed(value), StandardFixed(value)) << value;
    }
  }
}

// Every kind of value a catalogue holds, over millions of draws.
TEST(RealText, IsTheStandardFixedFormForEveryDrawnValue) {
  const struct {
    const char* name;
    double scale, offset;  // u * scale + offset
  } draws[] = {
      {"radius", 20, 5},
      {"mean anomaly", 360, 0},
      {"rotation period", 20, 10},
      {"orbit size", 1000, 9000},
      {"orbit size, bounds the other way round", -1000, 10000},
      {"orbit size, negative bounds", 3000, -5000},
      {"orbit size, the widest bounds", 4294967295.0, -2147483648.0},
      {"orbit size, bounds 0 and 1", 1, 0},
  };
  std::mt19937_64 generator(20261231);
  for (const auto& draw : draws) {
    SCOPED_TRACE(draw.name);
    int misfits = 0;
    for (int i = 0; i < 1'000'000 && misfits < 10; ++i) {
      const double value = UnitRealFromBits(generator()) * draw.scale + draw.offset;
      const std::string ours(testing::TextWritten(RealNumber{value}));
      const std::optional<std::string> standard = StandardFixed(value);
      if (ours != standard) {
        ++misfits;
        ADD_FAILURE() << ours << " where the standard form is " << standard.value_or("too long");
      }
    }
  }
}

}  // namespace
}  // namespace quenbrastile::platform
