// Bytes in, split into lines and parsed as answers, as a prompt reads them.
// Every line must come out as the input has it, and be accepted exactly when
// std::from_chars reads the whole of it as a 32-bit number once the allowed
// blanks and one sign are set aside.
//
// The first byte sets how the rest arrives: in pieces of 1 to 256 bytes, as a
// pipe or a terminal may hand it over.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/console.h"
#include "platform/line_reader.h"
#include "platform/whole_number_input.h"

namespace {

using quenbrastile::platform::Console;

// Whether a line is too long to be held whole: the CR of its line end is
// not counted.
bool TooLong(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.size() > Console::kMaxLineLength;
}

// What a line should read as, from the rule itself rather than from the code:
// one too long to be held whole is never taken.
std::optional<std::int32_t> ExpectedAnswer(std::string_view line) {
  if (TooLong(line)) return std::nullopt;
  constexpr std::string_view kBlanks = " \t\r\v\f";
  const auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view number = line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
  if (number.starts_with('+')) {
    number.remove_prefix(1);
    if (number.starts_with('-')) return std::nullopt;  // one sign, not two
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || error != std::errc{} || end != number.data() + number.size()) {
    return std::nullopt;
  }
  return value;
}

// The lines of the input, whole, after the byte-order mark it may start with.
std::vector<std::string_view> ExpectedLines(std::string_view input) {
  if (input.starts_with("\xef\xbb\xbf")) input.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const auto end = input.find('\n');
    lines.push_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return lines;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t at = 0;
  quenbrastile::platform::LineReader reader([&](char* buffer, std::size_t room) {
    const std::size_t n = std::min({piece, room, input.size() - at});
    input.copy(buffer, n, at);
    at += n;
    return n;
  });
  const std::vector<std::string_view> expected = ExpectedLines(input);
  std::size_t count = 0;
  while (const auto line = reader.ReadLine(Console::kMaxLineLength)) {
    // Each line as the input has it, or its start and word that it was cut.
    Check(count < expected.size());
    const std::string_view whole = expected[count++];
    Check(line->cut == TooLong(whole));
    Check(line->text == (line->cut ? whole.substr(0, Console::kMaxLineLength) : whole));
    // A cut line is too long to judge; any other is taken exactly when it is a number.
    const auto parsed = quenbrastile::platform::ParseAnswer(*line);
    if (line->cut) {
      Check(parsed.status == quenbrastile::platform::WholeNumberStatus::kTooLong);
      continue;
    }
    const auto answer = ExpectedAnswer(whole);
    Check((parsed.status == quenbrastile::platform::WholeNumberStatus::kOk) == answer.has_value());
    Check(!answer || parsed.value == *answer);
  }
  Check(count == expected.size());
  return 0;
}
