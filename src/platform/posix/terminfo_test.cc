#include "platform/posix/terminfo.h"

#include <gtest/gtest.h>

namespace quenbrastile::platform {
namespace {

TEST(WithoutPadding, DropsEveryDelayAndKeepsEveryOtherByte) {
  const struct {
    const char* capability;
    const char* sent;
  } cases[] = {
      {"\x1b[?1049l$<5>", "\x1b[?1049l"},
      {"$<5>\x1b[?1049l", "\x1b[?1049l"},  // a pad first would have cut the sequence to nothing
      {"\x1b[H$<2*/>\x1b[2J$<10.5>", "\x1b[H\x1b[2J"},
      {"$<x>", "$<x>"},      // not a delay
      {"\x1b$<", "\x1b$<"},  // unended
      {"$<>", "$<>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutPadding(c.capability), c.sent) << c.capability;
  }
}

}  // namespace
}  // namespace quenbrastile::platform
