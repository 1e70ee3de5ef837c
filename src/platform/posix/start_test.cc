#include "platform/posix/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace quenbrastile::platform {
namespace {

// Each in a child of its own (a death test), since it closes a standard
// descriptor and may end the process.
TEST(FillClosedStandardStreams, FillsAClosedOneOrEndsWithOneLineBeforeAnythingElse) {
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        FillClosedStandardStreams("/dev/null");
        std::_Exit(fcntl(STDIN_FILENO, F_GETFD) != -1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        FillClosedStandardStreams("/no/such/folder/null");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^quenbrastile: cannot open /no/such/folder/null for a closed standard stream: "
      "No such file or directory\n$");
}

}  // namespace
}  // namespace quenbrastile::platform
