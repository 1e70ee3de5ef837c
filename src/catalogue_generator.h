#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "run_settings.h"

namespace quenbrastile {

// The whole run: three prompts in the prompt window, then the catalogue file
// with one entry per body.
void RunCatalogueGenerator(platform::Platform& platform);

// Moves settings.EntryIndex on to the next entry; false once the entry just
// written was the last, including at the largest whole number, where adding 1
// would overflow.
bool AdvanceEntryIndex(RunSettings& settings, std::int32_t loop_bound);

}  // namespace quenbrastile
