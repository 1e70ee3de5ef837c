// What only Windows can stage, run against the built program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end/windows/harness.h"

namespace quenbrastile::testing {
namespace {

// Killed outright while writing, the process leaves nothing behind: its
// file was marked for deletion from the moment it was made.
TEST_F(EndToEndTest, BeingKilledOutrightLeavesNothingBehind) {
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.input = "3000000\n9000\n10000\n", .meanwhile = [this](HANDLE process) {
                            if (DirectoryEntries().size() < 2) return false;  // not writing yet
                            TerminateProcess(process, 9);
                            return true;
                          }});
  EXPECT_EQ(outcome.ending, Exited(9));
  EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

}  // namespace
}  // namespace quenbrastile::testing
