#pragma once

#include <cstdint>

#include "platform/catalogue_channel.h"
#include "platform/unit_random.h"
#include "run_settings.h"

namespace quenbrastile {

// Appends the 20 lines of the catalogue entry for settings.EntryIndex,
// drawing radius, orbit size, mean anomaly and rotation period in that order.
void WriteAsteroidEntry(const RunSettings& settings, platform::CatalogueChannel& channel,
                        platform::RandomSource& random);

// The fewest bytes a catalogue of `count` entries can take, whatever is
// drawn: 0 for a count of 0 or less.
std::uint64_t SmallestCatalogueSize(std::int32_t count);

}  // namespace quenbrastile
