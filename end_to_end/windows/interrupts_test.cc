// What only Windows can stage, run against the built program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "end_to_end/windows/harness.h"

namespace quenbrastile::testing {
namespace {

// The new catalogue is being written in `folder`: its hidden temporary file
// has bytes in it (the empty lock file beside it comes first).
bool WritingIn(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::error_code error;
    if (name.starts_with(".Quenbrastile.ssc.") && name != ".Quenbrastile.ssc.lock" &&
        entry.file_size(error) > 0 && !error) {
      return true;
    }
  }
  return false;
}

// Killed outright while writing, the process leaves nothing behind: its
// file was marked for deletion from the moment it was made, and the lock
// file's holder opened it to be deleted on close.
TEST_F(EndToEndTest, BeingKilledOutrightLeavesNothingBehind) {
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.input = "3000000\n9000\n10000\n", .meanwhile = [this](HANDLE process) {
                            if (!WritingIn(dir_.path())) return false;
                            TerminateProcess(process, 9);
                            return true;
                          }});
  EXPECT_EQ(outcome.ending, Exited(9));
  EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

}  // namespace
}  // namespace quenbrastile::testing
