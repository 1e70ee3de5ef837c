// A FAT stick, as many users carry their extras folder on: a real FAT file
// system through FUSE, which keeps no permission bits and no owner.
//
// Each case has a stick of its own, freshly made and mounted, and renames
// over an existing file at most once on it: fusefat hangs in the kernel at
// the third rename in a row that replaces a file (a short script making the
// program's calls hangs the same way), and a hung FUSE mount takes the test,
// its unmount and the suite with it. A case that would replace more than
// twice on one stick is two cases.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

bool Succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What is on the stick when the program runs.
struct Start {
  std::string_view name;
  bool earlier_catalogue;
};

class FatStickTest : public PosixEndToEndTest, public ::testing::WithParamInterface<Start> {
 protected:
  void SetUp() override {
    const fs::path image = dir_ / "fat.img";
    fs::create_directory(stick_);
    WriteWholeFile(image, "");
    fs::resize_file(image, 64 << 20);
    if (!Succeeds("mkfs.vfat " + image.string()))
      GTEST_SKIP() << "no FAT here: mkfs.vfat (dosfstools) is missing";
    if (!Succeeds("fusefat -o rw+ " + image.string() + " " + stick_.string())) {
      GTEST_SKIP() << "no FAT here: fusefat is missing or FUSE is not allowed (/dev/fuse)";
    }
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_ && !Succeeds("fusermount -u " + stick_.string()))
      Succeeds("umount " + stick_.string());
  }

  fs::path stick_ = dir_ / "stick";
  bool mounted_ = false;
};

// One rename: onto a new name, or over the earlier catalogue.
TEST_P(FatStickTest, TakesTheCatalogue) {
  if (GetParam().earlier_catalogue) WriteWholeFile(stick_ / "Quenbrastile.ssc", kEarlierCatalogue);
  const Outcome outcome = RunProgram(stick_, "2000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(0));
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(stick_ / "Quenbrastile.ssc"), 2000, 9000, 10000), "");
  EXPECT_EQ(EntriesOf(stick_), std::vector<std::string>{"Quenbrastile.ssc"});
}

INSTANTIATE_TEST_SUITE_P(Starts, FatStickTest,
                         ::testing::Values(Start{"InAFreshFolder", false},
                                           Start{"OverAnEarlierCatalogue", true}),
                         [](const ::testing::TestParamInfo<Start>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace quenbrastile::testing
