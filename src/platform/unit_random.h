#pragma once

#include <cstdint>
#include <random>

namespace quenbrastile::platform {

// A source of unit random reals u, uniformly distributed with 0 <= u < 1.
// Tests script one; the program runs on SeededUnitRandom.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double UnitRandomReal() = 0;
};

// The top 53 bits of a 64-bit draw, times 2^-53: every real of the form
// k * 2^-53 with equal chance, and never 1.
constexpr double UnitRealFromBits(std::uint64_t bits) {
  return static_cast<double>(bits >> 11) * 0x1p-53;
}

// A 64-bit Mersenne Twister seeded once from std::random_device, so each run
// gets fresh values.
class SeededUnitRandom final : public RandomSource {
 public:
  SeededUnitRandom();
  double UnitRandomReal() override { return UnitRealFromBits(generator_()); }

 private:
  std::mt19937_64 generator_;
};

}  // namespace quenbrastile::platform
