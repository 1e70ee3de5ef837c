#pragma once

#include <cstdint>

#include "platform/text.h"

namespace quenbrastile::platform {

// The number text form: a value of 0 or more starts with one blank where a
// negative one has its '-'; nothing else pads it.

// Decimal digits, no leading zeros, no point: 7 -> " 7", -12 -> "-12".
Text WholeNumberText(std::int32_t value);

// The shortest fixed-notation text that reads back as the same real, never
// with an exponent: 15.5 -> " 15.5", 9000 -> " 9000". Throws
// std::length_error where that is longer than a Text holds.
Text RealText(double value);

// The same texts written straight where they go, in room for
// Text::kCapacity characters; each returns where its text ends.
char* PutWholeNumberText(std::int32_t value, char* out);
char* PutRealText(double value, char* out);

// A number that a line is to show in its text form, written in place, so
// that its digits are never copied (CatalogueChannel::NumberLineOutput).
struct WholeNumber {
  std::int32_t value;
  char* PutAt(char* out) const { return PutWholeNumberText(value, out); }
};
struct RealNumber {
  double value;
  char* PutAt(char* out) const { return PutRealText(value, out); }
};

// The text such a number writes, as a Text of its own.
template <typename Number>
Text TextOf(const Number& number) {
  Text text;
  const std::span<char> room = text.Spare();
  text.Grow(static_cast<std::size_t>(number.PutAt(room.data()) - room.data()));
  return text;
}

}  // namespace quenbrastile::platform
