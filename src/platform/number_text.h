#pragma once

#include <cstdint>

#include "platform/text.h"

namespace quenbrastile::platform {

// The number text form: a value of 0 or more starts with one blank where a
// negative one has its '-'; nothing else pads it.

// Decimal digits, no leading zeros, no point: 7 -> " 7", -12 -> "-12".
Text WholeNumberText(std::int32_t value);

// The shortest fixed-notation text that reads back as the same real, never
// with an exponent: 15.5 -> " 15.5", 9000 -> " 9000".
Text RealText(double value);

}  // namespace quenbrastile::platform
