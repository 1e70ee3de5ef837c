#pragma once

#include <cstdint>

namespace quenbrastile::platform {

// A source of unit random reals u, uniformly distributed with 0 <= u < 1.
// Tests script one; the program runs on SeededUnitRandom.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double UnitRandomReal() = 0;
};

// The top 53 bits of a 64-bit draw, times 2^-53: every real of the form
// k * 2^-53 with equal chance, and never 1. Exact on every processor: the
// 53-bit integer converts to a real without rounding, and the product is a
// change of exponent.
constexpr double UnitRealFromBits(std::uint64_t bits) {
  return static_cast<double>(bits >> 11) * 0x1p-53;
}

// SplitMix64, the seed expander the xoshiro generators' authors give: each
// call adds the golden-ratio increment to its state and mixes the sum. Any
// seed, 0 included, gives well-mixed and distinct words.
class SplitMix64 {
 public:
  explicit constexpr SplitMix64(std::uint64_t seed) : state_(seed) {}
  constexpr std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// xoshiro256** (Blackman and Vigna), its four words of state filled by four
// calls of SplitMix64 from the seed. A seed gives the same draws, and so the
// same catalogue, on every processor, system and compiler: the algorithm,
// this seeding and UnitRealFromBits are part of what --seed promises, and
// must never change.
class SeededUnitRandom final : public RandomSource {
 public:
  explicit SeededUnitRandom(std::uint64_t seed);
  double UnitRandomReal() override { return UnitRealFromBits(Next()); }
  std::uint64_t Next();

  // A seed no one can foresee, from the system's random device, for a run
  // without --seed.
  static std::uint64_t UnforeseeableSeed();

 private:
  std::uint64_t state_[4];
};

}  // namespace quenbrastile::platform
