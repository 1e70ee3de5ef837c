#pragma once

// For the tests and the fuzzer: the number text form as a string, and the
// real text held against the standard library's, so that both hold it to
// one reference.

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/number_text.h"

namespace quenbrastile::testing {

// What the standard library's shortest fixed form gives, with the sign
// position; nullopt where that is longer than a line.
inline std::optional<std::string> StandardFixed(double value) {
  if (value == 0) value = 0;  // -0.0 is not below 0
  char buffer[platform::kLongestNumberText];
  char* start = buffer;
  if (!(value < 0)) *start++ = ' ';
  const auto [last, error] =
      std::to_chars(start, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc{}) return std::nullopt;
  return std::string(buffer, last);
}

// The text a number (WholeNumber, RealNumber) writes in place.
template <typename Number>
std::string TextWritten(const Number& number) {
  char room[platform::kLongestNumberText];
  return std::string(room, number.PutAt(room));
}

// The real text; nullopt where it refuses the real as longer than a line.
inline std::optional<std::string> OurFixed(double value) {
  try {
    return TextWritten(platform::RealNumber{value});
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

}  // namespace quenbrastile::testing
