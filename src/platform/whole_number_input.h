#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace quenbrastile::platform {

enum class WholeNumberStatus { kOk, kNotAWholeNumber, kOutOfRange, kTooLong };

struct ParsedWholeNumber {
  WholeNumberStatus status = WholeNumberStatus::kNotAWholeNumber;
  std::int32_t value = 0;
};

// Decimal digits with an optional '+' or '-', blanks allowed around them, and
// the value within 32 bits.
ParsedWholeNumber ParseWholeNumber(std::string_view text);

// An answer as read: a line cut short is too long to judge, whatever its
// start holds.
ParsedWholeNumber ParseAnswer(const TypedLine& line);

// Shows the prompt exactly and reads an answer. Typed, anything but a whole
// number gets a one-line explanation, with this question's `example` where
// one helps, and the same prompt again; piped, nobody is there to answer
// again, and the next line is meant for the next question, so it ends the
// run: a Failure that names the answer and its line. Throws Failure when
// input ends first.
std::int32_t PromptWholeNumber(Console& console, std::string_view prompt, std::string_view example);

}  // namespace quenbrastile::platform
