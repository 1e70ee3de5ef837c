#include "platform/posix/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "testing/test_directory.h"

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
  SystemFileSystem file_system_;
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

enum class Step { kNone, kFlushFile, kLinkUnnamed, kRename, kFlushDirectory };

// The system's own steps, but for one that fails as a failing disk would, and
// unnamed files refused where `unnamed` is false, as some file systems do.
class FailingSteps final : public FileSystemCalls {
 public:
  FailingSteps(bool unnamed, Step failing) : unnamed_(unnamed), failing_(failing) {}

  int OpenUnnamed(int directory, mode_t mode) override {
    if (!unnamed_) return Refuse(EOPNOTSUPP);
    return FileSystemCalls::OpenUnnamed(directory, mode);
  }
  int FlushFile(int fd) override {
    return failing_ == Step::kFlushFile ? Refuse(EIO) : FileSystemCalls::FlushFile(fd);
  }
  int LinkUnnamed(int fd, int directory, const char* name) override {
    return failing_ == Step::kLinkUnnamed ? Refuse(EIO)
                                          : FileSystemCalls::LinkUnnamed(fd, directory, name);
  }
  int Rename(int directory, const char* from, const char* to) override {
    return failing_ == Step::kRename ? Refuse(EIO) : FileSystemCalls::Rename(directory, from, to);
  }
  int FlushDirectory(int directory) override {
    return failing_ == Step::kFlushDirectory ? Refuse(EIO)
                                             : FileSystemCalls::FlushDirectory(directory);
  }

 private:
  static int Refuse(int error) {
    errno = error;
    return -1;
  }
  bool unnamed_;
  Step failing_;
};

TEST_F(PosixFileSystemTest, AnUnnamedFileShowsNothingUntilItIsInPlace) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    const std::string target = Path("Quenbrastile.ssc");
    Put(target, "earlier\n");
    FailingSteps steps(unnamed, Step::kNone);
    SystemFileSystem file_system(steps);
    auto file = file_system.CreateReplacement(target);
    file->Write("new\n");
    EXPECT_EQ(Entries(), unnamed ? 1u : 2u);
    file->Commit();
    EXPECT_EQ(Read(target), "new\n");
    EXPECT_EQ(Entries(), 1u);
  }
}

TEST_F(PosixFileSystemTest, AFailedStepLeavesTheEarlierFileAndNothingElse) {
  const std::string target = Path("Quenbrastile.ssc");
  const struct {
    bool unnamed;
    Step failing;
    std::string message;
  } cases[] = {
      {true, Step::kFlushFile, "cannot write " + target + ": Input/output error"},
      {true, Step::kLinkUnnamed, "cannot replace " + target + ": Input/output error"},
      {true, Step::kRename, "cannot replace " + target + ": Input/output error"},
      {false, Step::kFlushFile, "cannot write " + target + ": Input/output error"},
      {false, Step::kRename, "cannot replace " + target + ": Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + (c.unnamed ? ", unnamed file" : ", named temporary file"));
    Put(target, "earlier\n");
    FailingSteps steps(c.unnamed, c.failing);
    SystemFileSystem file_system(steps);
    try {
      auto file = file_system.CreateReplacement(target);
      file->Write("new\n");
      file->Commit();
      ADD_FAILURE() << "the failure went unreported";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message);
    }
    EXPECT_EQ(Read(target), "earlier\n");
    EXPECT_EQ(Entries(), 1u) << "something was left behind";
  }
}

// Once renamed the catalogue is complete and in place, so a failed flush of
// its folder is reported without undoing, or denying, the replacement.
TEST_F(PosixFileSystemTest, AFailedFlushOfTheFolderIsAWarningAfterTheFileIsInPlace) {
  const std::string target = Path("Quenbrastile.ssc");
  Put(target, "earlier\n");
  FailingSteps steps(true, Step::kFlushDirectory);
  SystemFileSystem file_system(steps);
  ::testing::internal::CaptureStderr();
  auto file = file_system.CreateReplacement(target);
  file->Write("new\n");
  file->Commit();
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(warning, "quenbrastile: warning: cannot flush folder " + dir_.path().string() +
                         ": Input/output error; " + target +
                         " is in place but may not last a power cut\n");
  EXPECT_EQ(Read(target), "new\n");
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace quenbrastile::platform
