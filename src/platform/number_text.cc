#include "platform/number_text.h"

#include <dragonbox/dragonbox.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace quenbrastile::platform {

namespace {

// The standard library's fixed form, with the sign position, in room for
// the longest number text.
char* PutStandardFixed(double value, char* out) {
  char* const end = out + kLongestNumberText;
  if (!(value < 0)) *out++ = ' ';
  const auto [last, error] = std::to_chars(out, end, value, std::chars_format::fixed);
  if (error != std::errc{}) throw std::length_error("number longer than a line");
  return last;
}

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

// log10(2) as a fraction over 2^12: 1233 / 4096 = 0.3010254 against
// 0.3010300, so that (w * kLog10Of2) >> kLog10Of2Shift is floor(w * log10(2))
// for every bit width w from 1 to 64.
constexpr int kLog10Of2 = 1233;
constexpr int kLog10Of2Shift = 12;

// How many decimal digits `number` has (1 for 0). A number of w bits has
// floor(w * log10(2)) digits or one more; one comparison settles which.
int DigitCount(std::uint64_t number) {
  const int guess = (static_cast<int>(std::bit_width(number | 1)) * kLog10Of2) >> kLog10Of2Shift;
  return guess + (number >= kPowersOfTen[guess] ? 1 : 0);
}

// The divisions EightDigits makes, each a multiply by a rounded-up power of
// two over the divisor and a shift, exact for the lane's whole range:
// floor(x / 100) is (x * 10486) >> 20, with 10486 = ceil(2^20 / 100), for
// x below 43699, and a lane holds below 10^4; floor(y / 10) is
// (y * 103) >> 10, with 103 = ceil(2^10 / 10), for y below 179, and a lane
// holds below 100. Neither product leaves its lane (10^4 * 10486 < 2^27 in
// 32 bits, 100 * 103 < 2^14 in 16), so every lane divides at once.
constexpr std::uint64_t kDivideBy100 = 10486;
constexpr int kDivideBy100Shift = 20;
constexpr std::uint64_t kDivideBy10 = 103;
constexpr int kDivideBy10Shift = 10;
// What a lane keeps of a quotient: below 100 in 7 bits, below 10 in 4,
// the rest of the shifted word being the next lane's bits.
constexpr std::uint64_t kQuotientsBelow100 = 0x0000007F0000007F;  // two 32-bit lanes
constexpr std::uint64_t kQuotientsBelow10 = 0x000F000F000F000F;   // four 16-bit lanes
constexpr std::uint64_t kZeroInEveryByte = 0x3030303030303030;    // '0', eight times

// The eight decimal digits of `n` (below 10^8), leading zeros and all, as
// the bytes of one word in the order they are written: a few multiplies on
// every digit at once, where a division per pair would wait on the last.
// Each step splits every lane in two: 4-digit halves, then pairs, then
// digits, each division by 10^k a multiply and shift exact for the lane's
// range.
std::uint64_t EightDigits(std::uint32_t n) {
  // Two 32-bit lanes, each below 10^4: the first four digits low, the last high.
  const std::uint64_t halves = (n / 10000) | (std::uint64_t{n % 10000} << 32);
  // Four 16-bit lanes, each below 100.
  const std::uint64_t high_pairs =
      ((halves * kDivideBy100) >> kDivideBy100Shift) & kQuotientsBelow100;
  const std::uint64_t pairs = high_pairs | ((halves - high_pairs * 100) << 16);
  // Eight 8-bit lanes, each one digit.
  const std::uint64_t tens = ((pairs * kDivideBy10) >> kDivideBy10Shift) & kQuotientsBelow10;
  const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
  return digits | kZeroInEveryByte;
}

// The word's low byte first, whatever the processor's order.
void StoreWord(std::uint64_t word, char* out) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int byte = 0; byte < 8; ++byte, word >>= 8) swapped = (swapped << 8) | (word & 0xFF);
    word = swapped;
  }
  std::memcpy(out, &word, sizeof word);
}

// Writes the last `count` (1 to 8) digits of `n` at `out`, and up to 7
// bytes of no meaning after them, for what follows to overwrite.
void PutUpToEightDigits(std::uint32_t n, int count, char* out) {
  StoreWord(EightDigits(n) >> (8 * (8 - count)), out);
}

// Writes the last `count` (1 to 17) decimal digits of `number` from `out`
// on, leading zeros and all, in eight-digit words that do not wait on each
// other; fewer than eight leave up to 7 bytes of no meaning after them.
char* PutDigits(std::uint64_t number, int count, char* out) {
  if (count > 16) {  // 17: the most a real's shortest digits have
    *out++ = static_cast<char>('0' + number / kPowersOfTen[16] % 10);
    number %= kPowersOfTen[16];
    count = 16;
  }
  if (count > 8) {
    PutUpToEightDigits(static_cast<std::uint32_t>(number / 100000000), count - 8, out);
    StoreWord(EightDigits(static_cast<std::uint32_t>(number % 100000000)), out + count - 8);
  } else {
    PutUpToEightDigits(static_cast<std::uint32_t>(number), count, out);
  }
  return out + count;
}

// What PutDigits may write past the digits.
constexpr std::size_t kDigitsOverrun = 7;

// Below 2^53 every whole real is exact and its shortest digits, padded with
// zeros, spell it exactly; above, the fixed form spells the exact integer,
// which the shortest digits need not, so the standard library writes those.
constexpr double kShortestDigitsAreExact = 0x1p53;

}  // namespace

char* PutWholeNumberText(std::int32_t value, char* out) {
  if (!(value < 0)) *out++ = ' ';
  return std::to_chars(out, out + 11, value).ptr;  // -2147483648 is the longest
}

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
  const std::uint64_t significand = decimal.significand;
  const int exponent = decimal.exponent;  // the value is significand * 10^exponent
  out[0] = value < 0 ? '-' : ' ';         // -0.0 is not below 0: it gets the blank
  // Exact below 2^53, and known before the digits are: its own digits are
  // made while the shortest ones are still being found.
  const auto whole = static_cast<std::uint64_t>(magnitude);
  if (exponent < 0 && whole > 0) {  // digits on both sides of the point: the usual case
    // The shortest digits never round across a whole number, since every
    // whole number below 2^53 is a real of its own: the whole part is the
    // real's, and the rest of the digits are the fraction. At most 16 digits,
    // a point and 17 digits: always within a line.
    const int fraction_digits = -exponent;
    char* const point = PutDigits(whole, DigitCount(whole), out + 1);
    *point = '.';
    return PutDigits(significand - whole * kPowersOfTen[fraction_digits], fraction_digits,
                     point + 1);
  }
  const int count = DigitCount(significand);
  const int length = exponent >= 0 ? count + exponent : 2 - exponent;
  // Only a real far smaller than any catalogue holds is longer than a line.
  if (static_cast<std::size_t>(length) + 1 + kDigitsOverrun > kLongestNumberText) {
    return PutStandardFixed(value, out);
  }
  if (exponent >= 0) {  // a whole number: the digits, then zeros
    std::memset(PutDigits(significand, count, out + 1), '0', static_cast<std::size_t>(exponent));
  } else {  // below 1: "0.", the zeros after the point, the digits
    out[1] = '0';
    out[2] = '.';
    std::memset(out + 3, '0', static_cast<std::size_t>(-exponent - count));
    PutDigits(significand, count, out + 3 + (-exponent - count));
  }
  return out + 1 + length;
}
}  // namespace quenbrastile::platform
