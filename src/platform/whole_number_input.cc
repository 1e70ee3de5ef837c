#include "platform/whole_number_input.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/failure.h"
#include "platform/shown_text.h"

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

namespace {

constexpr std::string_view kWholeNumberRange = "from -2147483648 to 2147483647";

// What is wrong with an answer, said to the one who typed it.
std::string Explanation(WholeNumberStatus status, std::string_view example, std::size_t longest) {
  switch (status) {
    case WholeNumberStatus::kNotAWholeNumber:
      return "Please type a whole number, for example " + std::string(example) + ".\n";
    case WholeNumberStatus::kOutOfRange:
      return "Please type a whole number " + std::string(kWholeNumberRange) + ".\n";
    default:
      return "Please type a shorter answer: at most " + std::to_string(longest) + " characters.\n";
  }
}

// The answer as a message shows it: quoted, cut after a screenful (never
// inside a character), and spelled out so that nothing read from a file can
// steer the terminal the message goes to. Printable UTF-8 stays here; the
// failure's line is shown with the characters the terminal has, which
// spells it out too where they are ASCII alone.
std::string Quoted(std::string_view answer) {
  constexpr std::size_t kLongestShown = 60;
  std::size_t shown = std::min(answer.size(), kLongestShown);
  if (shown < answer.size()) {
    for (std::size_t back = 0; back < 3 && shown > 0; ++back) {
      if ((static_cast<unsigned char>(answer[shown]) & 0xc0) != 0x80) break;
      --shown;
    }
  }
  return "\"" + ShownText(answer.substr(0, shown), TextCharacters::kUtf8, Quoting::kEscapes) +
         (shown < answer.size() ? "\"..." : "\"");
}

// Why a piped answer ends the run, naming it and its line. The CR of a
// CRLF line end is no part of the answer as its writer sees it.
std::string Refusal(const TypedLine& line, WholeNumberStatus status) {
  std::string_view answer = line.text;
  if (answer.ends_with('\r')) answer.remove_suffix(1);
  std::string what;
  switch (status) {
    case WholeNumberStatus::kNotAWholeNumber:
      what = "is not a whole number: " + Quoted(answer);
      break;
    case WholeNumberStatus::kOutOfRange:
      what = "is not a whole number " + std::string(kWholeNumberRange) + ": " + Quoted(answer);
      break;
    default:
      what = "is longer than " + std::to_string(Console::kMaxLineLength) + " characters";
      break;
  }
  return "the answer on line " + std::to_string(line.number) + " " + what +
         "; no catalogue written";
}

// The question a prompt asks, without its example and its colon.
std::string_view Question(std::string_view prompt) {
  prompt = prompt.substr(0, prompt.find(" ("));
  return TrimBlanks(prompt.substr(0, prompt.find_last_not_of(": ") + 1));
}

}  // namespace

std::int32_t PromptWholeNumber(Console& console, std::string_view prompt,
                               std::string_view example) {
  for (;;) {
    console.Show(prompt);
    const auto line = console.ReadLine();
    if (!line) {
      throw Failure("input ended with no answer to \"" + std::string(Question(prompt)) +
                    "\"; no catalogue written");
    }
    const ParsedWholeNumber parsed = ParseAnswer(*line);
    if (parsed.status == WholeNumberStatus::kOk) return parsed.value;
    if (!console.AnswersAreTyped()) throw Failure(Refusal(*line, parsed.status));
    console.Show(Explanation(parsed.status, example, console.LongestLine()));
  }
}

}  // namespace quenbrastile::platform
