#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shown_text.h"

namespace quenbrastile {

// The one line a run whose answers were typed ends with, once the catalogue
// is in place: how many bodies the catalogue at `full_path` holds (none for
// a count of 0 or less, which leaves no ring), and that Celestia reads it
// only as it starts. The path is spelled out with `characters`.
std::string ClosingLine(std::int32_t count, std::string_view full_path,
                        platform::TextCharacters characters);

}  // namespace quenbrastile
