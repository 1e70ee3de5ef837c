#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/posix/link_walk.h"
#include "testing/posix/captured_standard_error.h"
#include "testing/posix/refused_system_call.h"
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
  // The names in the folder, but for the run lock's file while a run holds it.
  std::size_t Entries() const {
    return static_cast<std::size_t>(
        std::count_if(fs::directory_iterator(dir_.path()), {}, [](const fs::directory_entry& e) {
          return e.path().filename() != ".Quenbrastile.ssc.lock";
        }));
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

  // The set-user-ID, set-group-ID and sticky bits are not a catalogue's to
  // keep: 4755 becomes 755.
  const std::string special = Path("special.ssc");
  Put(special, "old");
  ASSERT_EQ(chmod(special.c_str(), 07755), 0);
  ASSERT_EQ(Mode(special), 07755u);
  Replace(special, "new");
  EXPECT_EQ(Mode(special), 0755u);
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

// The run's folder in full is the one the run holds, past the links on
// the way; where its path now leads elsewhere, or nowhere, the folder is
// named as it was given rather than as a folder the run never wrote in.
TEST_F(PosixFileSystemTest, TheFolderInFullIsTheOneHeldOrElseAsGiven) {
  const fs::path real = fs::canonical(dir_.path());
  fs::create_directory(dir_ / "extras");
  fs::create_symlink("extras", dir_ / "link");
  {
    SystemFileSystem through_a_link(TextCharacters::kAscii, OtherRun::kRefuse, Path("link"));
    EXPECT_EQ(through_a_link.FullPathOf("Quenbrastile.ssc"), real / "extras" / "Quenbrastile.ssc");
  }
  const struct {
    const char* name;
    std::function<void()> then;
  } moves[] = {
      {"moved away", [&] { fs::rename(dir_ / "extras", dir_ / "elsewhere"); }},
      {"another in its place",
       [&] {
         fs::rename(dir_ / "extras", dir_ / "elsewhere");
         fs::create_directory(dir_ / "extras");
       }},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.name);
    fs::remove_all(dir_ / "extras");
    fs::remove_all(dir_ / "elsewhere");
    fs::create_directory(dir_ / "extras");
    SystemFileSystem held(TextCharacters::kAscii, OtherRun::kRefuse, Path("link"));
    move.then();
    EXPECT_EQ(held.FullPathOf("Quenbrastile.ssc"), Path("link") + "/Quenbrastile.ssc");
  }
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

// As far as the kernel follows a chain, 40 links, and not one further.
TEST_F(PosixFileSystemTest, AChainOfFortyLinksIsFollowedAndOneMoreIsRefused) {
  const auto link = [](int i) { return "link" + std::to_string(i) + ".ssc"; };
  for (int i = 0; i < 41; ++i)
    fs::create_symlink(i == 40 ? "end.ssc" : link(i + 1), dir_.path() / link(i));
  Replace(Path("link1.ssc"), "new\n");
  EXPECT_EQ(Read(Path("end.ssc")), "new\n");
  EXPECT_THAT([&] { file_system_.CreateReplacement(Path("link0.ssc")); },
              ThrowsMessage<Failure>("cannot replace " + Path("link0.ssc") +
                                     ": Too many levels of symbolic links"));
}

// The system's own steps, each logged, with any of them stood in for, and
// unnamed files refused where `unnamed` is false, as some file systems do.
class StandInSteps final : public FileSystemCalls {
 public:
  explicit StandInSteps(bool unnamed) : unnamed_(unnamed) {}

  std::vector<std::string> log;
  std::function<int(int fd)> flush_written;  // before the file is in place
  std::function<int(int fd, int directory, const char* name)> link;
  std::function<int(int directory, const char* from, const char* to)> rename;
  std::function<int(int directory, const char* from, const char* to)> rename_no_replace;
  std::function<int(int directory)> open_directory;
  std::function<int(int readable)> flush_directory;
  std::function<int(int fd)> flush_file;  // once the file is in place
  std::function<int(int fd, uid_t owner, gid_t group)> change_owner;
  std::function<int(int fd, mode_t mode)> change_mode;
  std::function<int(int fd)> close_file;
  std::function<int(int fd)> flush_file_system;
  std::function<int(int* flags)> folder_flags;
  std::function<int(int fd)> status_of;

  int OpenUnnamed(int directory, mode_t mode) override {
    log.push_back("open unnamed");
    if (!unnamed_) return Refuse(EOPNOTSUPP);
    return FileSystemCalls::OpenUnnamed(directory, mode);
  }
  int FlushFile(int fd) override {
    file_ = fd;
    log.push_back("flush file");
    const bool in_place = std::find(log.begin(), log.end(), "rename") != log.end();
    const auto& stand_in = in_place ? flush_file : flush_written;
    return stand_in ? stand_in(fd) : FileSystemCalls::FlushFile(fd);
  }
  int LinkUnnamed(int fd, int directory, const char* name) override {
    log.push_back("link");
    return link ? link(fd, directory, name) : FileSystemCalls::LinkUnnamed(fd, directory, name);
  }
  int Rename(int directory, const char* from, const char* to) override {
    log.push_back("rename");
    return rename ? rename(directory, from, to) : FileSystemCalls::Rename(directory, from, to);
  }
  int RenameNoReplace(int directory, const char* from, const char* to) override {
    log.push_back("rename");
    return rename_no_replace ? rename_no_replace(directory, from, to)
                             : FileSystemCalls::RenameNoReplace(directory, from, to);
  }
  int OpenDirectoryToFlush(int directory) override {
    log.push_back("open folder");
    return open_directory ? open_directory(directory)
                          : FileSystemCalls::OpenDirectoryToFlush(directory);
  }
  int FlushDirectory(int readable) override {
    log.push_back(fcntl(file_, F_GETFD) != -1 ? "flush folder, file open" : "flush folder");
    return flush_directory ? flush_directory(readable) : FileSystemCalls::FlushDirectory(readable);
  }
  int ChangeOwner(int fd, uid_t owner, gid_t group) override {
    return change_owner ? change_owner(fd, owner, group)
                        : FileSystemCalls::ChangeOwner(fd, owner, group);
  }
  int ChangeMode(int fd, mode_t mode) override {
    return change_mode ? change_mode(fd, mode) : FileSystemCalls::ChangeMode(fd, mode);
  }
  int Close(int fd) override {
    if (!close_file) return FileSystemCalls::Close(fd);
    FileSystemCalls::Close(fd);
    return close_file(fd);
  }
  int FlushFileSystem(int fd) override {
    log.push_back("flush file system");
    return flush_file_system ? flush_file_system(fd) : FileSystemCalls::FlushFileSystem(fd);
  }
  int StatusOf(int fd, struct stat* status) override {
    return status_of ? status_of(fd) : FileSystemCalls::StatusOf(fd, status);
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

TEST_F(PosixFileSystemTest, AnUnnamedFileShowsNothingUntilItIsInPlace) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
    const std::string target = Path("Quenbrastile.ssc");
    Put(target, "earlier\n");
    StandInSteps steps(unnamed);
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
  // Each step fails as a failing disk would, the folder's opening as a run
  // near its descriptor limit finds it.
  const auto eio = [](auto...) { return StandInSteps::Refuse(EIO); };
  using Stage = std::function<void(StandInSteps&)>;
  const Stage flush = [&](StandInSteps& steps) { steps.flush_written = eio; };
  const Stage link = [&](StandInSteps& steps) { steps.link = eio; };
  const Stage rename = [&](StandInSteps& steps) { steps.rename = steps.rename_no_replace = eio; };
  const Stage open_folder = [](StandInSteps& steps) {
    steps.open_directory = [](int) { return StandInSteps::Refuse(EMFILE); };
  };
  const struct {
    bool unnamed;
    Stage stage;
    std::string message;
  } cases[] = {
      {true, flush, "cannot write " + target + ": Input/output error"},
      {true, link, "cannot replace " + target + ": Input/output error"},
      {true, rename, "cannot replace " + target + ": Input/output error"},
      {true, open_folder, "cannot replace " + target + ": Too many open files"},
      {false, flush, "cannot write " + target + ": Input/output error"},
      {false, rename, "cannot replace " + target + ": Input/output error"},
      {false, open_folder, "cannot replace " + target + ": Too many open files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + (c.unnamed ? ", unnamed file" : ", named temporary file"));
    Put(target, "earlier\n");
    StandInSteps steps(c.unnamed);
    c.stage(steps);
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

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
// Whether this process's children may install a seccomp filter.
bool FiltersAllowed() {
  const pid_t child = fork();
  if (child == 0) _exit(testing::RefuseSystemCall(SYS_fsync, EIO, 1000) ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The system's own calls, but for the folder opened to be flushed, whose
// flush the kernel refuses from then on: only a real fsync of that
// descriptor meets it.
class RefusingTheFolderFlush final : public FileSystemCalls {
 public:
  int OpenDirectoryToFlush(int directory) override {
    const int readable = FileSystemCalls::OpenDirectoryToFlush(directory);
    if (readable >= 0 && !testing::RefuseSystemCall(SYS_fsync, EIO, readable)) _exit(2);
    return readable;
  }
};

// After the rename the folder itself is flushed, so that the new name is on
// the disk before the run says it is done. In a child, since the filter
// stays.
TEST_F(PosixFileSystemTest, TheFolderIsFlushedOnTheDiskAfterTheRename) {
  if (!FiltersAllowed()) GTEST_SKIP() << "seccomp filters are not allowed here";
  const std::string target = Path("Quenbrastile.ssc");
  Put(target, "earlier\n");
  EXPECT_EXIT(
      {
        RefusingTheFolderFlush calls;
        SystemFileSystem file_system(calls);
        auto file = file_system.CreateReplacement(target);
        file->Write("new\n");
        file->Commit();
        std::exit(Read(target) == "new\n" ? 0 : 3);
      },
      ::testing::ExitedWithCode(0),
      "^quenbrastile: warning: cannot flush folder .*: Input/output error; .* is in place but may "
      "not last a power cut\n$");
}
#endif

// Once renamed the catalogue is complete and in place, so a failed flush of
// its folder is reported without undoing, or denying, the replacement.
TEST_F(PosixFileSystemTest, AFailedFlushOfTheFolderIsAWarningAfterTheFileIsInPlace) {
  const std::string target = Path("Quenbrastile.ssc");
  Put(target, "earlier\n");
  StandInSteps steps(true);
  steps.flush_directory = [](int) { return StandInSteps::Refuse(EIO); };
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

// The order that makes the rename last on every file system: on FAT the
// file's own inode holds where its new name starts, so the file is flushed
// again once renamed, while still open, and the folder after it.
TEST_F(PosixFileSystemTest, TheFileStaysOpenAcrossTheRenameAndIsFlushedOnBothSidesOfIt) {
  const struct {
    bool unnamed;
    std::vector<std::string> log;
  } cases[] = {
      {true,
       {"open unnamed", "flush file", "open folder", "link", "rename", "flush file",
        "flush folder, file open"}},
      {false,
       {"open unnamed", "flush file", "open folder", "rename", "flush file",
        "flush folder, file open"}},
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

// Once renamed the catalogue is in place, so nothing that fails after the
// rename may end the run as if nothing had changed: each failure, or
// several, is one warning saying the catalogue is in place and what could
// not be done, and the commit succeeds, as a run ending with 0 reports it.
TEST_F(PosixFileSystemTest, AFailureAfterTheRenameIsOneWarningAndTheCatalogueStaysInPlace) {
  const std::string target = Path("Quenbrastile.ssc");
  const auto eio = [](auto...) { return StandInSteps::Refuse(EIO); };
  const struct {
    const char* name;
    bool needs_root;  // to stage an earlier file that is another user's
    std::function<void(StandInSteps&)> stage;
    std::string warning;
    mode_t mode;  // what the catalogue has in the end
  } cases[] = {
      {"the permissions", false, [&](StandInSteps& steps) { steps.change_mode = eio; },
       "cannot give " + target + " its permissions: Input/output error; " + target + " is in place",
       0600},
      {"the owner", true, [&](StandInSteps& steps) { steps.change_owner = eio; },
       "cannot give " + target + " its owner and group: Input/output error; " + target +
           " is in place",
       0644},
      {"an owner call that reports done and changes nothing", true,
       [](StandInSteps& steps) { steps.change_owner = [](int, uid_t, gid_t) { return 0; }; },
       "cannot give " + target + " its owner and group: the file system kept others; " + target +
           " is in place",
       0644},
      {"the flush of the file", false, [&](StandInSteps& steps) { steps.flush_file = eio; },
       "cannot flush " + target + ": Input/output error; " + target +
           " is in place but may not last a power cut",
       0644},
      {"the close", false, [&](StandInSteps& steps) { steps.close_file = eio; },
       "cannot close " + target + ": Input/output error; " + target +
           " is in place but may not last a power cut",
       0644},
      {"the permissions and the flush of the folder", false,
       [&](StandInSteps& steps) {
         steps.change_mode = eio;
         steps.flush_directory = eio;
       },
       "cannot give " + target + " its permissions: Input/output error; cannot flush folder " +
           dir_.path().string() + ": Input/output error; " + target +
           " is in place but may not last a power cut",
       0600},
      {"the check that the name holds it", false,
       [&](StandInSteps& steps) { steps.status_of = eio; },
       "cannot check that " + target + " holds the new catalogue: Input/output error; " + target +
           " is in place",
       0644},
      {"the flush of the folder and the check that the name holds it", false,
       [&](StandInSteps& steps) {
         steps.flush_directory = eio;
         steps.status_of = eio;
       },
       "cannot flush folder " + dir_.path().string() + ": Input/output error; cannot check that " +
           target + " holds the new catalogue: Input/output error; " + target +
           " is in place but may not last a power cut",
       0644},
  };
  std::string not_staged;
  for (const auto& c : cases) {
    if (c.needs_root && geteuid() != 0) {
      not_staged += std::string(not_staged.empty() ? "" : ", ") + c.name;
      continue;
    }
    for (bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed file" : ", named temporary file"));
      constexpr uid_t kOther = 65534;
      Put(target, "earlier\n");
      ASSERT_EQ(chmod(target.c_str(), 0644), 0);
      if (c.needs_root) {
        ASSERT_EQ(chown(target.c_str(), kOther, kOther), 0);
      }
      StandInSteps steps(unnamed);
      c.stage(steps);
      SystemFileSystem file_system(steps);
      testing::CapturedStandardError standard_error;
      auto file = file_system.CreateReplacement(target);
      file->Write("new\n");
      EXPECT_NO_THROW(file->Commit());
      EXPECT_EQ(standard_error.Take(), "quenbrastile: warning: " + c.warning + "\n");
      EXPECT_EQ(Read(target), "new\n");
      EXPECT_EQ(Mode(target), c.mode);
      struct stat after;
      ASSERT_EQ(stat(target.c_str(), &after), 0);
      // Where the owner could not be given, the file stays the runner's,
      // as the warning says.
      EXPECT_EQ(after.st_uid, geteuid());
      EXPECT_EQ(Entries(), 1u) << "something was left behind";
    }
  }
  if (!not_staged.empty()) GTEST_SKIP() << "the other rows ran; only root can stage " << not_staged;
}

// Where nothing stood at the name when the run began, whatever appears there
// before the rename is judged as if it had been there from the start: a
// file the runner may replace is replaced and keeps its mode, and anything
// else is refused, kept as it is, with nothing left beside it; also where
// the system cannot rename without replacing, and a look must do.
TEST_F(PosixFileSystemTest, WhatAppearsAtTheNameMidRunIsJudgedAsIfItHadBeenThere) {
  // Another user, whoever runs the test.
  const uid_t kOther = geteuid() == 65534 ? 65533 : 65534;
  const fs::path folder = dir_ / "folder";
  const std::string target = (folder / "Quenbrastile.ssc").string();
  const std::string planted_file =
      "cannot replace " + target +
      ": a file in a shared folder that is neither yours nor the folder owner's; not replaced";
  const struct {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    // Puts something at the name, as another process would mid-run.
    std::function<void()> appear;
    std::string message;  // "" where the catalogue replaces what appeared
    uid_t owner;          // of the name in the end
  } cases[] = {
      {"the runner's own file", 0755, 0,
       [&] {
         Put(target, "appeared\n");
         EXPECT_EQ(chmod(target.c_str(), 0604), 0);
       },
       "", geteuid()},
      {"a link", 0755, 0, [&] { fs::create_symlink("elsewhere.ssc", target); },
       "cannot replace " + target +
           ": a link was put at the name while the catalogue was written; not followed",
       geteuid()},
      {"a folder", 0755, 0, [&] { fs::create_directory(target); },
       "cannot replace " + target + ": Is a directory", geteuid()},
      {"a fifo", 0755, 0, [&] { EXPECT_EQ(mkfifo(target.c_str(), 0600), 0); },
       "cannot replace " + target + ": not a regular file", geteuid()},
      {"another user's file in a shared folder", 01777, 0,
       [&] {
         Put(target, "appeared\n");
         EXPECT_EQ(chown(target.c_str(), kOther, kOther), 0);
       },
       planted_file, kOther},
      {"another user's file in a sticky folder her group may write", 01770, 0,
       [&] {
         Put(target, "appeared\n");
         EXPECT_EQ(chown(target.c_str(), kOther, kOther), 0);
       },
       planted_file, kOther},
      {"the shared folder owner's file", 01777, kOther,
       [&] {
         Put(target, "appeared\n");
         EXPECT_EQ(chown(target.c_str(), kOther, kOther), 0);
         EXPECT_EQ(chmod(target.c_str(), 0604), 0);
       },
       "", kOther},
  };
  std::string not_staged;
  for (const auto& c : cases) {
    // Owner 0 is the runner's own where the runner is not root.
    if (geteuid() != 0 && (c.folder_owner != 0 || c.owner != geteuid())) {
      not_staged += std::string(not_staged.empty() ? "" : ", ") + c.name;
      continue;
    }
    for (bool unnamed : {true, false}) {
      for (bool no_replace : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed file" : ", named temporary file") +
                     (no_replace ? "" : ", a look in place of RENAME_NOREPLACE"));
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (geteuid() == 0) {
          ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        StandInSteps steps(unnamed);
        steps.rename_no_replace = [&](int directory, const char* from, const char* to) {
          c.appear();
          return no_replace ? steps.FileSystemCalls::RenameNoReplace(directory, from, to)
                            : StandInSteps::Refuse(EINVAL);
        };
        SystemFileSystem file_system(steps);
        auto file = file_system.CreateReplacement(target);
        file->Write("new\n");
        if (c.message.empty()) {
          EXPECT_NO_THROW(file->Commit());
          EXPECT_EQ(Read(target), "new\n");
          EXPECT_EQ(Mode(target), 0604u);
        } else {
          EXPECT_THAT([&] { file->Commit(); }, ThrowsMessage<Failure>(c.message));
          file.reset();
          if (fs::is_regular_file(fs::symlink_status(target))) {
            EXPECT_EQ(Read(target), "appeared\n");
          }
        }
        struct stat after;
        ASSERT_EQ(lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1)
            << "something was left behind";
        EXPECT_FALSE(fs::exists(folder / "elsewhere.ssc")) << "the link was followed";
      }
    }
  }
  if (!not_staged.empty()) GTEST_SKIP() << "the other rows ran; only root can stage " << not_staged;
}

// The rename is done, so a name that another user swapped right behind it
// is told in the warning, not as a failure claiming nothing changed.
TEST_F(PosixFileSystemTest, ANameThatNoLongerHoldsTheNewFileIsAWarningNotSuccess) {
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
    testing::CapturedStandardError standard_error;
    auto file = file_system.CreateReplacement(target);
    file->Write("new\n");
    EXPECT_NO_THROW(file->Commit());
    EXPECT_EQ(standard_error.Take(),
              "quenbrastile: warning: the new catalogue was put in place as " + target +
                  ", but was taken away from the name, which now holds something else\n");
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
    // The temporary file, then the run lock's.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path name = entry.path().filename();
      if (name != "Quenbrastile.ssc" && name != ".Quenbrastile.ssc.lock") {
        left.push_back(entry.path().string());
      }
    }
    left.push_back((folder / ".Quenbrastile.ssc.lock").string());
    ASSERT_EQ(left.size(), 2u) << message;
    EXPECT_EQ(message, "cannot replace " + target + ": Operation not permitted; " + left[0] +
                           " is left behind, as it cannot be removed: Operation not permitted; " +
                           left[1] +
                           " is left behind, as it cannot be removed: Operation not permitted");
    EXPECT_EQ(Read(target), "earlier\n");
    // Cleared for a moment, so that the next case starts from an empty folder.
    ASSERT_EQ(ioctl(handle.get(), FS_IOC_SETFLAGS, &flags), 0);
    for (const std::string& path : left) fs::remove(path);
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
    steps.open_directory = [](int) { return StandInSteps::Refuse(EACCES); };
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
