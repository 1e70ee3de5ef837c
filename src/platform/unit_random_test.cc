#include "platform/unit_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <set>
#include <vector>

namespace quenbrastile::platform {
namespace {

TEST(UnitRealFromBits, CoversZeroUpToButNotIncludingOne) {
  EXPECT_EQ(UnitRealFromBits(0), 0.0);
  EXPECT_EQ(UnitRealFromBits(~std::uint64_t{0}), 1.0 - 0x1p-53);
  EXPECT_LT(UnitRealFromBits(~std::uint64_t{0}), 1.0);
  EXPECT_EQ(UnitRealFromBits(std::uint64_t{1} << 63), 0.5);
  // Only the top 53 bits count: the low 11 never round a draw up to 1.
  EXPECT_EQ(UnitRealFromBits(0x7ff), 0.0);
  EXPECT_EQ(UnitRealFromBits(0x800), 0x1p-53);
}

// What a seed gives is a promise to every later version: the published
// SplitMix64 sequence, and xoshiro256** from it as its reference code has it.
TEST(SeededUnitRandom, ASeedGivesTheDrawsItAlwaysHas) {
  SplitMix64 expander(1234567);
  std::vector<std::uint64_t> expanded;
  for (int i = 0; i < 5; ++i) expanded.push_back(expander.Next());
  EXPECT_EQ(expanded, (std::vector<std::uint64_t>{6457827717110365317u, 3203168211198807973u,
                                                  9817491932198370423u, 4593380528125082431u,
                                                  16408922859458223821u}));
  SplitMix64 from_zero(0);
  EXPECT_EQ(from_zero.Next(), 0xe220a8397b1dcdafu);

  SeededUnitRandom random(42);
  EXPECT_EQ(random.Next(), 0x15780b2e0c2ec716u);
  EXPECT_EQ(random.Next(), 0x6104d9866d113a7eu);
  EXPECT_EQ(random.Next(), 0xae17533239e499a1u);
  SeededUnitRandom again(42);
  again.Next();
  again.Next();
  again.Next();
  const std::uint64_t fourth = random.Next();
  EXPECT_EQ(again.UnitRandomReal(), UnitRealFromBits(fourth));
}

TEST(SeededUnitRandom, UniformValuesAndUnforeseeableSeeds) {
  SeededUnitRandom first(SeededUnitRandom::UnforeseeableSeed());
  SeededUnitRandom second(SeededUnitRandom::UnforeseeableSeed());
  constexpr int kDraws = 100000;
  int below_half = 0;
  int same = 0;
  std::set<double> seen;
  for (int i = 0; i < kDraws; ++i) {
    const double u = first.UnitRandomReal();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    below_half += u < 0.5;
    same += u == second.UnitRandomReal();
    seen.insert(u);
  }
  // Loose bounds: a fair generator misses them with a chance far below 1e-9.
  EXPECT_NEAR(below_half, kDraws / 2, 1000);
  EXPECT_EQ(same, 0) << "two generators seeded alike";
  EXPECT_GT(seen.size(), static_cast<std::size_t>(kDraws - 5));
  // Every one of a seed's 64 bits is drawn: over 64 seeds a bit that stays
  // 0 has a chance of 2^-64 where it is random.
  std::uint64_t bits_seen = 0;
  for (int i = 0; i < 64; ++i) bits_seen |= SeededUnitRandom::UnforeseeableSeed();
  EXPECT_EQ(bits_seen, ~std::uint64_t{0}) << std::hex << bits_seen;
}

}  // namespace
}  // namespace quenbrastile::platform
