#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;

// What only POSIX systems have: permission bits, links and special files.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) { return testing::ReadWholeFile(path); }
  static void Put(const std::string& path, const std::string& content) {
    testing::WriteWholeFile(path, content);
  }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
  }
  static mode_t Mode(const std::string& path) {
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
  }

  void Replace(const std::string& path, const std::string& content) {
    auto file = file_system_.CreateReplacement(path);
    file->Write(content);
    file->Commit();
  }

  testing::TemporaryDirectory dir_;
  PosixFileSystem file_system_;
};

TEST_F(PosixFileSystemTest, NewFileGetsTheUsualModeAndAReplacedOneKeepsItsMode) {
  const mode_t mask = umask(027);
  const std::string fresh = Path("fresh.ssc");
  Replace(fresh, "x");
  EXPECT_EQ(Mode(fresh), 0640u);

  const std::string kept = Path("kept.ssc");
  Put(kept, "old");
  ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
  Replace(kept, "new");
  EXPECT_EQ(Mode(kept), 0604u);
  umask(mask);
}

TEST_F(PosixFileSystemTest, ALinkIsFollowedAndStaysALink) {
  fs::create_directory(dir_ / "addons");
  const std::string target = Path("addons/real.ssc");
  Put(target, "earlier\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink("addons/real.ssc", dir_ / "hop.ssc");
  fs::create_symlink("hop.ssc", dir_ / "Quenbrastile.ssc");  // a chain of two links

  Replace(Path("Quenbrastile.ssc"), "new\n");

  EXPECT_TRUE(fs::is_symlink(dir_ / "Quenbrastile.ssc"));
  EXPECT_EQ(fs::read_symlink(dir_ / "Quenbrastile.ssc"), "hop.ssc");
  EXPECT_EQ(Read(target), "new\n");
  EXPECT_EQ(Mode(target), 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "addons"), {}), 1);
}

TEST_F(PosixFileSystemTest, ADanglingLinkGetsItsTargetCreated) {
  fs::create_symlink("made.ssc", dir_ / "Quenbrastile.ssc");
  Replace(Path("Quenbrastile.ssc"), "new\n");
  EXPECT_EQ(Read(Path("made.ssc")), "new\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "Quenbrastile.ssc"));
}

TEST_F(PosixFileSystemTest, ALinkLoopOrASpecialFileFailsBeforeAnythingIsWritten) {
  fs::create_symlink("loop.ssc", dir_ / "loop.ssc");
  ASSERT_EQ(mkfifo(Path("fifo.ssc").c_str(), 0600), 0);
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {Path("loop.ssc"),
       "cannot replace " + Path("loop.ssc") + ": Too many levels of symbolic links"},
      {Path("fifo.ssc"), "cannot replace " + Path("fifo.ssc") + ": not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      file_system_.CreateReplacement(c.name);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
    }
  }
  EXPECT_EQ(Entries(), 2u) << "something was left behind";
}

}  // namespace
}  // namespace quenbrastile::platform
