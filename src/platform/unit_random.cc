/*
 * Fills four state words from a seed, steps them for each draw, and makes a seed from two
 * random_device calls where none is given.
 */
#include "platform/unit_random.h"

#include <bit>
#include <random>

namespace quenbrastile::platform {

SeededUnitRandom::SeededUnitRandom(std::uint64_t seed) {
  SplitMix64 expander(seed);
  for (std::uint64_t& word : state_) word = expander.Next();
}

std::uint64_t SeededUnitRandom::Next() {
  const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  // Taken before state_[1] changes below, because the later xor into state_[2] needs the old word.
  const std::uint64_t shifted = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= shifted;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

std::uint64_t SeededUnitRandom::UnforeseeableSeed() {
  std::random_device device;
  std::uint64_t seed = 0;
  // random_device gives 32 bits a call where it gives any.
  for (int part = 0; part < 2; ++part) seed = (seed << 32) ^ device();
  return seed;
}

}  // namespace quenbrastile::platform
