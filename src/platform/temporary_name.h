#pragma once

#include <cstdint>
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

// How many names a replacement tries before it gives up: only a folder full
// of others' leftovers could use them all.
inline constexpr int kTemporaryNameAttempts = 100;

}  // namespace quenbrastile::platform
