#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace quenbrastile::platform {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(WholeNumberText(c.value).View(), c.text);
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
  for (const auto& c : cases) EXPECT_EQ(RealText(c.value).View(), c.text) << c.text;
}

TEST(RealText, ReadsBackAsTheSameReal) {
  for (double value : {9999.999999999998, 1.0 / 3, 359.99999999999994, 1e-14 * 360, 1e9 + 0.5}) {
    const std::string text(RealText(value).View());
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(JoinTexts, LeftThenRightAndRefusesToOverflow) {
  EXPECT_EQ(JoinTexts("          Radius", RealText(5.5).View()).View(), "          Radius 5.5");
  EXPECT_EQ(JoinTexts("", "").View(), "");
  const std::string half(Text::kCapacity / 2, 'x');
  EXPECT_EQ(JoinTexts(half, half).View().size(), Text::kCapacity);
  EXPECT_THROW(JoinTexts(half, half + "x"), std::length_error);
}

}  // namespace
}  // namespace quenbrastile::platform
