#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/posix/link_walk.h"
#include "testing/posix/captured_standard_error.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;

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
    EXPECT_THAT([&] { file_system_.CreateReplacement(c.name); }, ThrowsMessage<Failure>(c.message));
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
    EXPECT_THAT(
        [&] {
          auto file = file_system.CreateReplacement(target);
          file->Write("new\n");
          file->Commit();
        },
        ThrowsMessage<Failure>(c.message));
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
  testing::CapturedStandardError standard_error;
  auto file = file_system.CreateReplacement(target);
  file->Write("new\n");
  file->Commit();
  EXPECT_EQ(standard_error.Take(), "quenbrastile: warning: cannot flush folder " +
                                       dir_.path().string() + ": Input/output error; " + target +
                                       " is in place but may not last a power cut\n");
  EXPECT_EQ(Read(target), "new\n");
  EXPECT_EQ(Entries(), 1u);
}

// The system's own steps, each logged, with any of them stood in for.
class StandInSteps final : public FileSystemCalls {
 public:
  explicit StandInSteps(bool unnamed) : unnamed_(unnamed) {}

  std::vector<std::string> log;
  std::function<int(int directory, const char* from, const char* to)> rename;
  std::function<int(int directory)> flush_directory;
  std::function<int(int fd)> flush_file_system;
  std::function<int(int* flags)> folder_flags;

  int OpenUnnamed(int directory, mode_t mode) override {
    log.push_back("open unnamed");
    if (!unnamed_) return Refuse(EOPNOTSUPP);
    return FileSystemCalls::OpenUnnamed(directory, mode);
  }
  int FlushFile(int fd) override {
    file_ = fd;
    log.push_back("flush file");
    return FileSystemCalls::FlushFile(fd);
  }
  int LinkUnnamed(int fd, int directory, const char* name) override {
    log.push_back("link");
    return FileSystemCalls::LinkUnnamed(fd, directory, name);
  }
  int Rename(int directory, const char* from, const char* to) override {
    log.push_back("rename");
    return rename ? rename(directory, from, to) : FileSystemCalls::Rename(directory, from, to);
  }
  int FlushDirectory(int directory) override {
    log.push_back(fcntl(file_, F_GETFD) != -1 ? "flush folder, file open" : "flush folder");
    return flush_directory ? flush_directory(directory)
                           : FileSystemCalls::FlushDirectory(directory);
  }
  int FlushFileSystem(int fd) override {
    log.push_back("flush file system");
    return flush_file_system ? flush_file_system(fd) : FileSystemCalls::FlushFileSystem(fd);
  }
  int FolderFlags(int directory, int* flags) override {
    return folder_flags ? folder_flags(flags) : FileSystemCalls::FolderFlags(directory, flags);
  }

  static int Refuse(int error) {
    errno = error;
    return -1;
  }

 private:
  bool unnamed_;
  int file_ = -1;  // the file last flushed
};

// The order that makes the rename last on every file system: on FAT the
// file's own inode holds where its new name starts, so the file is flushed
// again once renamed, while still open, and the folder after it.
TEST_F(PosixFileSystemTest, TheFileStaysOpenAcrossTheRenameAndIsFlushedOnBothSidesOfIt) {
  const struct {
    bool unnamed;
    std::vector<std::string> log;
  } cases[] = {
      {true,
       {"open unnamed", "flush file", "link", "rename", "flush file", "flush folder, file open"}},
      {false, {"open unnamed", "flush file", "rename", "flush file", "flush folder, file open"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unnamed ? "unnamed file" : "named temporary file");
    StandInSteps steps(c.unnamed);
    SystemFileSystem file_system(steps);
    auto file = file_system.CreateReplacement(Path("Quenbrastile.ssc"));
    file->Write("new\n");
    file->Commit();
    EXPECT_EQ(steps.log, c.log);
    EXPECT_EQ(Read(Path("Quenbrastile.ssc")), "new\n");
  }
}

// Whether this process keeps a descriptor on the file `inode` names, as
// its entries in /proc list them.
bool KeptOpen(const struct stat& inode) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat open;
    if (stat(entry.path().c_str(), &open) == 0 && open.st_dev == inode.st_dev &&
        open.st_ino == inode.st_ino) {
      return true;
    }
  }
  return false;
}

// FAT frees a replaced file's clusters once nothing keeps it open, and
// with `-o flush` writes that at once, while the name on the disk still
// leads to them: the earlier file is kept open from before the rename
// until the folder is flushed, and let go after.
TEST_F(PosixFileSystemTest, TheEarlierFileIsKeptOpenUntilTheRenameIsOnTheDisk) {
  Put(Path("Quenbrastile.ssc"), "old\n");
  struct stat earlier;
  ASSERT_EQ(stat(Path("Quenbrastile.ssc").c_str(), &earlier), 0);
  StandInSteps steps(false);
  std::vector<std::string> kept_at;
  steps.rename = [&](int directory, const char* from, const char* to) {
    if (KeptOpen(earlier)) kept_at.push_back("rename");
    return renameat(directory, from, directory, to);
  };
  steps.flush_directory = [&](int directory) {
    if (KeptOpen(earlier)) kept_at.push_back("flush folder");
    return steps.FileSystemCalls::FlushDirectory(directory);
  };
  SystemFileSystem file_system(steps);
  auto file = file_system.CreateReplacement(Path("Quenbrastile.ssc"));
  file->Write("new\n");
  file->Commit();
  EXPECT_EQ(kept_at, (std::vector<std::string>{"rename", "flush folder"}));
  EXPECT_FALSE(KeptOpen(earlier)) << "the earlier file is still kept open once the run is done";
  EXPECT_EQ(Read(Path("Quenbrastile.ssc")), "new\n");
}

// Given to the old file's owner while still under its hidden name, the new
// file would be hers to move before it is in place.
TEST_F(PosixFileSystemTest, TheOldFilesOwnerAndModeAreGivenOnlyOnceTheFileIsInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  constexpr uid_t kOther = 65534;
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    const std::string target = Path("Quenbrastile.ssc");
    Put(target, "earlier\n");
    ASSERT_EQ(chown(target.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    StandInSteps steps(unnamed);
    struct stat at_rename {};
    steps.rename = [&](int directory, const char* from, const char* to) {
      EXPECT_EQ(fstatat(directory, from, &at_rename, AT_SYMLINK_NOFOLLOW), 0);
      return renameat(directory, from, directory, to);
    };
    SystemFileSystem file_system(steps);
    auto file = file_system.CreateReplacement(target);
    file->Write("new\n");
    file->Commit();
    EXPECT_EQ(at_rename.st_uid, geteuid());
    EXPECT_EQ(at_rename.st_mode & 0777, 0600u);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kOther);
    EXPECT_EQ(after.st_gid, kOther);
    EXPECT_EQ(after.st_mode & 0777, 0644u);
    EXPECT_EQ(Read(target), "new\n");
  }
}

TEST_F(PosixFileSystemTest, ANameThatNoLongerHoldsTheNewFileIsAFailureNotSuccess) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    const std::string target = Path("Quenbrastile.ssc");
    Put(target, "earlier\n");
    Put(Path("decoy"), "someone else's\n");
    StandInSteps steps(unnamed);
    // Someone who may write the folder puts her own file at the name right
    // behind the rename.
    steps.rename = [](int directory, const char* from, const char* to) {
      if (renameat(directory, from, directory, to) != 0) return -1;
      return renameat(directory, "decoy", directory, to);
    };
    SystemFileSystem file_system(steps);
    auto file = file_system.CreateReplacement(target);
    file->Write("new\n");
    EXPECT_THAT([&] { file->Commit(); },
                ThrowsMessage<Failure>(
                    "cannot replace " + target +
                    ": the new catalogue was taken away from its name as it was put in place, "
                    "and the name holds something else"));
    EXPECT_EQ(Read(target), "someone else's\n");
  }
}

#ifdef __linux__
TEST_F(PosixFileSystemTest, AFolderThatKeepsItsNamesIsRefusedBeforeAnythingIsMade) {
  const std::string target = Path("Quenbrastile.ssc");
  Put(target, "earlier\n");
  const struct {
    int flags;
    std::string message;
  } cases[] = {
      {FS_APPEND_FL, "cannot replace " + target + ": folder " + dir_.path().string() +
                         " is append-only: it takes new files but lets none be replaced"},
      {FS_IMMUTABLE_FL, "cannot create a new file in folder " + dir_.path().string() + " for " +
                            target + ": the folder is immutable: it takes no new files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    StandInSteps steps(true);
    steps.folder_flags = [&c](int* flags) {
      *flags = c.flags;
      return 0;
    };
    SystemFileSystem file_system(steps);
    EXPECT_THAT([&] { file_system.CreateReplacement(target); }, ThrowsMessage<Failure>(c.message));
    EXPECT_THAT(steps.log, IsEmpty()) << "a file was begun";
    EXPECT_EQ(Read(target), "earlier\n");
    EXPECT_EQ(Entries(), 1u);
  }
}

// Where the flags cannot be read up front (a folder that may not be read),
// the rename is refused late: what the run could not remove is named.
TEST_F(PosixFileSystemTest, WhatAnAppendOnlyFolderKeepsIsNamedInTheMessage) {
  const fs::path folder = dir_ / "append-only";
  fs::create_directory(folder);
  const std::string target = (folder / "Quenbrastile.ssc").string();
  Put(target, "earlier\n");
  const Descriptor handle(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  ASSERT_TRUE(handle.valid());
  if (ioctl(handle.get(), FS_IOC_GETFLAGS, &flags) != 0) {
    GTEST_SKIP() << "this file system keeps no inode flags: " << std::strerror(errno);
  }
  int append_only = flags | FS_APPEND_FL;
  if (ioctl(handle.get(), FS_IOC_SETFLAGS, &append_only) != 0) {
    GTEST_SKIP() << "cannot make a folder append-only here: " << std::strerror(errno);
  }
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    StandInSteps steps(unnamed);
    steps.folder_flags = [](int*) { return StandInSteps::Refuse(EACCES); };
    SystemFileSystem file_system(steps);
    std::string message;
    try {
      auto file = file_system.CreateReplacement(target);
      file->Write("new\n");
      file->Commit();
      ADD_FAILURE() << "reported done";
    } catch (const Failure& failure) {
      message = failure.what();
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename() != "Quenbrastile.ssc") left.push_back(entry.path().string());
    }
    ASSERT_EQ(left.size(), 1u) << message;
    EXPECT_EQ(message, "cannot replace " + target + ": Operation not permitted; " + left[0] +
                           " is left behind, as it cannot be removed: Operation not permitted");
    EXPECT_EQ(Read(target), "earlier\n");
    // Cleared for a moment, so that the next case starts from an empty folder.
    ASSERT_EQ(ioctl(handle.get(), FS_IOC_SETFLAGS, &flags), 0);
    fs::remove(left[0]);
    ASSERT_EQ(ioctl(handle.get(), FS_IOC_SETFLAGS, &append_only), 0);
  }
  EXPECT_EQ(ioctl(handle.get(), FS_IOC_SETFLAGS, &flags), 0) << "the folder stays append-only";
}
#endif

TEST_F(PosixFileSystemTest, AFolderThatMayNotBeReadIsFlushedWithItsWholeFileSystem) {
  const std::string target = Path("Quenbrastile.ssc");
  const struct {
    int file_system_error;  // 0: the flush of the file system works
    std::string warning;
  } cases[] = {
      {0, ""},
      {EIO, "quenbrastile: warning: cannot flush folder " + dir_.path().string() +
                ": Input/output error; " + target + " is in place but may not last a power cut\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    StandInSteps steps(true);
    steps.flush_directory = [](int) { return StandInSteps::Refuse(EACCES); };
    steps.flush_file_system = [&c](int fd) {
      return c.file_system_error ? StandInSteps::Refuse(c.file_system_error) : syncfs(fd);
    };
    SystemFileSystem file_system(steps);
    testing::CapturedStandardError standard_error;
    auto file = file_system.CreateReplacement(target);
    file->Write("new\n");
    file->Commit();
    EXPECT_EQ(standard_error.Take(), c.warning);
    EXPECT_EQ(steps.log.back(), "flush file system");
    EXPECT_EQ(Read(target), "new\n");
  }
}

// The hidden name adds to the file's: a name near the limit must still be
// replaceable, as it is by hand.
TEST_F(PosixFileSystemTest, ANameAtTheLengthLimitIsReplaced) {
  const std::string target = Path(std::string(250, 'q').c_str());
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    Put(target, "earlier\n");
    StandInSteps steps(unnamed);
    SystemFileSystem file_system(steps);
    auto file = file_system.CreateReplacement(target);
    file->Write("new\n");
    file->Commit();
    EXPECT_EQ(Read(target), "new\n");
    EXPECT_EQ(Entries(), 1u);
  }
}

}  // namespace
}  // namespace quenbrastile::platform
