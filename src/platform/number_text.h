#pragma once

// The number text form: a value of 0 or more starts with one blank where a
// negative one has its '-'; nothing else pads it. Each text is written
// straight where it goes, into the catalogue's buffer.
//
// Why a real's text is exact and the shortest: Dragonbox gives the fewest
// decimal digits d and the exponent e such that d * 10^e reads back as the
// real. Laid out in fixed notation they are the text std::to_chars gives in
// its fixed format, with one exception: above 2^53 the fixed form spells the
// exact integer the real is, which the shortest digits padded with zeros
// need not, so there the standard library writes it. Below 2^53 every whole
// number is a real of its own, so the shortest digits never round across
// one: the whole part of the text is the real's own whole part, which is
// why it can be written while the shortest digits are still being found,
// and the remaining digits are the fraction. A table of edge values, a
// million draws of each kind of catalogue value and a fuzz target hold the
// text to the standard library's.

#include <cstddef>
#include <cstdint>

namespace quenbrastile::platform {

// The most characters a number's text may take, sign position included.
// A whole number's is at most 11 ("-2147483648"). A real the catalogue
// holds lies within 2^31 + 2^32 of 0, so at most 10 whole digits, and its
// shortest digits are at most 17: the longest is a tiny fraction such as
// 2^-53 * 1, " 0.00000000000000011102230246251565", 35 characters. Room
// for 128 leaves the bound far behind; a real whose text is longer (a
// denormal, say) is refused with std::length_error.
inline constexpr std::size_t kLongestNumberText = 128;

// Decimal digits, no leading zeros, no point: 7 -> " 7", -12 -> "-12".
// Returns where the text ends.
char* PutWholeNumberText(std::int32_t value, char* out);

// The shortest fixed-notation text that reads back as the same real, never
// with an exponent: 15.5 -> " 15.5", 9000 -> " 9000". Needs room for
// kLongestNumberText characters, and may write past the text within it;
// returns where the text ends.
char* PutRealText(double value, char* out);

// A number that a line is to show in its text form, written in place, so
// that its digits are never copied (ReservedLines::WriteNumberLine).
struct WholeNumber {
  std::int32_t value;
  char* PutAt(char* out) const { return PutWholeNumberText(value, out); }
};
struct RealNumber {
  double value;
  char* PutAt(char* out) const { return PutRealText(value, out); }
};

}  // namespace quenbrastile::platform
