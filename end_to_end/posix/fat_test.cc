// A FAT stick, as many users carry their extras folder on: a real FAT file
// system through FUSE, which keeps no permission bits and no owner.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

bool Succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class FatStickTest : public PosixEndToEndTest {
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

TEST_F(FatStickTest, TakesACatalogueInAFreshFolderAndOverAnEarlierOne) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier catalogue" : "in a fresh folder");
    if (earlier) WriteWholeFile(stick_ / "Quenbrastile.ssc", kEarlierCatalogue);
    const Outcome outcome = RunProgram(stick_, "2000\n9000\n10000\n");
    EXPECT_EQ(outcome.ending, Exited(0));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(stick_ / "Quenbrastile.ssc"), 2000, 9000, 10000), "");
    EXPECT_EQ(EntriesOf(stick_), std::vector<std::string>{"Quenbrastile.ssc"});
    fs::remove(stick_ / "Quenbrastile.ssc");
  }
}

}  // namespace
}  // namespace quenbrastile::testing
