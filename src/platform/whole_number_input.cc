#include "platform/whole_number_input.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/failure.h"

namespace quenbrastile::platform {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";  // \r: answers piped from CRLF files

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

ParsedWholeNumber ParseWholeNumber(std::string_view text) {
  std::string_view digits = TrimBlanks(text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // from_chars would take a second sign or none of the digits; insist on digits only.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return {WholeNumberStatus::kNotAWholeNumber};
  }
  // Read the magnitude in 64 bits so that -2147483648 fits.
  std::int64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (error != std::errc{} || value < INT32_MIN || value > INT32_MAX) {
    return {WholeNumberStatus::kOutOfRange};
  }
  return {WholeNumberStatus::kOk, static_cast<std::int32_t>(value)};
}

ParsedWholeNumber ParseAnswer(const TypedLine& line) {
  if (line.cut) return {WholeNumberStatus::kTooLong};
  return ParseWholeNumber(line.text);
}

std::int32_t PromptWholeNumber(Console& console, std::string_view prompt,
                               std::string_view example) {
  for (;;) {
    console.Show(prompt);
    const auto line = console.ReadLine();
    if (!line) {
      throw Failure("input ended before an answer was given; no catalogue written");
    }
    const ParsedWholeNumber parsed = ParseAnswer(*line);
    switch (parsed.status) {
      case WholeNumberStatus::kOk:
        return parsed.value;
      case WholeNumberStatus::kNotAWholeNumber:
        console.Show("Please type a whole number, for example " + std::string(example) + ".\n");
        break;
      case WholeNumberStatus::kOutOfRange:
        console.Show("Please type a whole number from -2147483648 to 2147483647.\n");
        break;
      case WholeNumberStatus::kTooLong:
        console.Show("Please type a shorter answer: at most " +
                     std::to_string(Console::kMaxLineLength) + " characters.\n");
        break;
    }
  }
}

}  // namespace quenbrastile::platform
