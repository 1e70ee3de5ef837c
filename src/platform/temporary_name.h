#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// The name a replacement goes by beside the file it replaces, on every
// system: hidden, and not ending in the catalogue's suffix, so that nothing
// reads it half-written, e.g. ".Quenbrastile.ssc.k3x9q2". Six characters
// from the random number keep one run's name from meeting another's.
template <typename Char>
std::basic_string<Char> TemporaryName(std::basic_string_view<Char> file_name,
                                      std::uint32_t random) {
  constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr auto kBase = static_cast<std::uint32_t>(kLetters.size());
  std::basic_string<Char> name(1, Char('.'));
  name += file_name;
  name += Char('.');
  for (int i = 0; i < 6; ++i, random /= kBase) {
    name += Char(kLetters[random % kBase]);
  }
  return name;
}

// Offers `take` temporary names for `file_name` until it takes one (returns
// true). A name already in use (`in_use()` after a refusal) is passed over;
// any other refusal, or a hundred names in use, which only a folder full of
// leftovers could hold, ends it with false and the refusal's error still set.
template <typename Char, typename Take, typename InUse>
bool TakeTemporaryName(std::basic_string_view<Char> file_name, Take take, InUse in_use) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (take(TemporaryName(file_name, random()))) return true;
    if (!in_use()) break;
  }
  return false;
}

}  // namespace quenbrastile::platform
