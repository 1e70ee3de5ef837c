#include "platform/unit_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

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

TEST(SeededUnitRandom, FreshUniformValuesEachRun) {
  SeededUnitRandom first;
  SeededUnitRandom second;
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
}

}  // namespace
}  // namespace quenbrastile::platform
