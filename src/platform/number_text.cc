#include "platform/number_text.h"

#include <dragonbox/dragonbox.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace quenbrastile::platform {

namespace {

// The standard library's fixed form, with the sign position, in room for a
// line's text.
char* PutStandardFixed(double value, char* out) {
  char* const end = out + Text::kCapacity;
  if (!(value < 0)) *out++ = ' ';
  const auto [last, error] = std::to_chars(out, end, value, std::chars_format::fixed);
  if (error != std::errc{}) throw std::length_error("number longer than a line");
  return last;
}

// "00" to "99", so that digits go out two at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000,
                                          1000000000000000000,
                                          10000000000000000000u};

// How many decimal digits `number` has (1 for 0).
int DigitCount(std::uint64_t number) {
  // log10(2) is about 1233 / 4096: a first guess from the bits, then one step.
  const int guess = (static_cast<int>(std::bit_width(number | 1)) * 1233) >> 12;
  return guess + (number >= kPowersOfTen[guess] ? 1 : 0);
}

// Writes the last `count` decimal digits of `number`, leading zeros and all,
// so that they end just before `end`: two at a time, and eight-digit pieces
// on chains of their own. Straight into place, since reading back freshly
// written digits in wider pieces would stall the processor.
void DigitsEndingAt(std::uint64_t number, int count, char* end) {
  while (count >= 8) {
    auto piece = static_cast<std::uint32_t>(number % 100000000);
    number /= 100000000;
    std::memcpy(end - 8, kDigitPairs + 2 * (piece / 1000000), 2);
    piece %= 1000000;
    std::memcpy(end - 6, kDigitPairs + 2 * (piece / 10000), 2);
    piece %= 10000;
    std::memcpy(end - 4, kDigitPairs + 2 * (piece / 100), 2);
    std::memcpy(end - 2, kDigitPairs + 2 * (piece % 100), 2);
    end -= 8;
    count -= 8;
  }
  auto rest = static_cast<std::uint32_t>(number);
  for (; count >= 2; count -= 2, rest /= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (rest % 100), 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + rest % 10);
}

// Below 2^53 every whole real is exact and its shortest digits, padded with
// zeros, spell it exactly; above, the fixed form spells the exact integer,
// which the shortest digits need not, so the standard library writes those.
constexpr double kShortestDigitsAreExact = 0x1p53;

}  // namespace

Text WholeNumberText(std::int32_t value) { return TextOf(WholeNumber{value}); }

char* PutWholeNumberText(std::int32_t value, char* out) {
  if (!(value < 0)) *out++ = ' ';
  return std::to_chars(out, out + 11, value).ptr;  // -2147483648 is the longest
}

Text RealText(double value) { return TextOf(RealNumber{value}); }

// The shortest digits that read back as the same real (Dragonbox's), laid out
// in fixed notation: the same text std::to_chars gives in fixed format, for a
// fraction of its time.
char* PutRealText(double value, char* out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < kShortestDigitsAreExact)) return PutStandardFixed(value, out);
  if (magnitude == 0) {  // -0.0 too
    std::memcpy(out, " 0", 2);
    return out + 2;
  }
  const auto decimal = jkj::dragonbox::to_decimal(magnitude, jkj::dragonbox::policy::sign::ignore);
  const std::uint64_t digits = decimal.significand;
  const int count = DigitCount(digits);
  const int exponent = decimal.exponent;  // the value is digits * 10^exponent
  const int length = exponent >= 0          ? count + exponent
                     : count + exponent > 0 ? count + 1
                                            : 2 - exponent;
  // Only a real far smaller than any catalogue holds is longer than a line.
  if (static_cast<std::size_t>(length) + 1 > Text::kCapacity) return PutStandardFixed(value, out);
  out[0] = value < 0 ? '-' : ' ';  // -0.0 is not below 0: it gets the blank
  if (exponent >= 0) {             // a whole number: the digits, then zeros
    DigitsEndingAt(digits, count, out + 1 + count);
    std::memset(out + 1 + count, '0', static_cast<std::size_t>(exponent));
  } else if (count + exponent > 0) {  // digits on both sides of the point
    // The shortest digits never round across a whole number, since every
    // whole number below 2^53 is a real of its own: the whole part is the
    // real's, and the rest of the digits are the fraction.
    const auto whole = static_cast<std::uint64_t>(magnitude);
    const int fraction = -exponent;
    const int whole_count = count - fraction;
    DigitsEndingAt(whole, whole_count, out + 1 + whole_count);
    out[1 + whole_count] = '.';
    DigitsEndingAt(digits - whole * kPowersOfTen[fraction], fraction, out + 1 + length);
  } else {  // below 1: "0.", the zeros after the point, the digits
    out[1] = '0';
    out[2] = '.';
    std::memset(out + 3, '0', static_cast<std::size_t>(-exponent - count));
    DigitsEndingAt(digits, count, out + 1 + length);
  }
  return out + 1 + length;
}
}  // namespace quenbrastile::platform
