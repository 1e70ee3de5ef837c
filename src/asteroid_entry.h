#pragma once

#include "platform/catalogue_channel.h"
#include "platform/unit_random.h"
#include "run_settings.h"

namespace quenbrastile {

// Appends the 20 lines of the catalogue entry for settings.EntryIndex,
// drawing radius, orbit size, mean anomaly and rotation period in that order.
void WriteAsteroidEntry(const RunSettings& settings, platform::CatalogueChannel& channel,
                        platform::RandomSource& random);

}  // namespace quenbrastile
