// Eight bytes in, read as a real: its number text form must be the standard
// library's shortest fixed form with the sign position, or, where that is
// longer than a line holds, both must refuse it.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testing/standard_fixed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != sizeof(std::uint64_t)) return 0;
  std::uint64_t bits;
  std::memcpy(&bits, data, sizeof bits);
  const double value = std::bit_cast<double>(bits);
  if (!std::isfinite(value)) return 0;  // no catalogue value is
  using quenbrastile::testing::OurFixed;
  using quenbrastile::testing::StandardFixed;
  if (OurFixed(value) != StandardFixed(value)) std::abort();
  return 0;
}
