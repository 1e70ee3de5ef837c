#include "platform/number_text.h"

#include <charconv>
#include <system_error>

namespace quenbrastile::platform {

namespace {

template <typename Number, typename... Format>
Text SignedText(Number value, Format... format) {
  Text text;
  if (!(value < 0)) text.Append(" ");
  const std::span<char> spare = text.Spare();
  const auto [last, error] =
      std::to_chars(spare.data(), spare.data() + spare.size(), value, format...);
  if (error != std::errc{}) throw std::length_error("number longer than a line");
  text.Grow(static_cast<std::size_t>(last - spare.data()));
  return text;
}

}  // namespace

Text WholeNumberText(std::int32_t value) { return SignedText(value); }

Text RealText(double value) {
  // -0.0 is not below 0: give it the blank of the non-negative values, not a '-'.
  if (value == 0) value = 0;
  return SignedText(value, std::chars_format::fixed);
}

}  // namespace quenbrastile::platform
