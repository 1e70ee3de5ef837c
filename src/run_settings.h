#pragma once

#include <cstdint>

namespace quenbrastile {

// The values that live for the whole run; all 0 when it starts.
struct RunSettings {
  std::int32_t AsteroidCount = 0;
  std::int32_t SemiMajorAxisMinimum = 0;
  std::int32_t SemiMajorAxisMaximum = 0;
  // Held in 64 bits: the difference of two 32-bit bounds does not always fit
  // in 32, and a wrapped range would put orbit sizes outside the bounds.
  std::int64_t SemiMajorAxisRange = 0;
  std::int32_t EntryIndex = 0;
};

}  // namespace quenbrastile
