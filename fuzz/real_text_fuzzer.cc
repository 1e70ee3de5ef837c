// Eight bytes in, read as a real: its number text form must be the standard
// library's shortest fixed form with the sign position, or, where that is
// longer than a line holds, both must refuse it.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != sizeof(std::uint64_t)) return 0;
  std::uint64_t bits;
  std::memcpy(&bits, data, sizeof bits);
  double value = std::bit_cast<double>(bits);
  if (!std::isfinite(value)) return 0;  // no catalogue value is
  using quenbrastile::platform::RealText;
  using quenbrastile::platform::Text;
  if (value == 0) value = 0;
  char expected[Text::kCapacity];
  char* start = expected;
  if (!(value < 0)) *start++ = ' ';
  const auto [last, error] =
      std::to_chars(start, expected + sizeof expected, value, std::chars_format::fixed);
  try {
    const Text text = RealText(value);
    if (error != std::errc{} || text.View() != std::string_view(expected, last)) std::abort();
  } catch (const std::length_error&) {
    if (error == std::errc{}) std::abort();
  }
  return 0;
}
