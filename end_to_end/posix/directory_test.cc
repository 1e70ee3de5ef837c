// -C DIR: a run into another folder keeps every rule of a run in the
// current one. Each kind of folder is staged twice, one run made from
// inside it and one from outside with -C, and the two must end alike and
// leave the same files.

#include <fcntl.h>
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
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr const char* kAnswers = "5\n9000\n10000\n";

// Every name below `top`, with what it is: a file's mode and bytes, a
// link's target, a folder's mode.
std::map<std::string, std::string> Tree(const fs::path& top) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    const std::string mode =
        std::to_string(status.st_mode & 07777) + " " + std::to_string(status.st_uid) + " ";
    const std::string name = fs::relative(entry.path(), top).string();
    if (S_ISLNK(status.st_mode)) {
      tree[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      tree[name] = mode + "folder";
    } else {
      tree[name] = mode + ReadWholeFile(entry.path());
    }
  }
  return tree;
}

struct FolderKind {
  const char* name;
  // Stages the kind in `top`; the run is made in `top / run_in`.
  std::function<void(const fs::path& top)> stage;
  const char* run_in;
  bool needs_root;
  bool as_nobody;  // run as another user, where permissions are to count
  int status;      // how a run from inside ends
  // Undoes what would keep the folder from being cleared away.
  std::function<void(const fs::path& top)> undo = [](const fs::path&) {};
  friend void PrintTo(const FolderKind& kind, std::ostream* out) { *out << kind.name; }
};

class AKindOfFolder : public PosixEndToEndTest, public ::testing::WithParamInterface<FolderKind> {
 protected:
  Outcome Run(const fs::path& in, std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--seed", "5"});
    return RunProgram(
        in, Launch{.program = program_,
                   .input = kAnswers,
                   .arguments = arguments,
                   .before_exec = GetParam().as_nobody ? WithoutRoot() : std::function<int()>()});
  }

  // The build may lie in a folder only its owner can enter: nobody runs a
  // copy in the test's own folder.
  const fs::path program_ = dir_ / "quenbrastile";
};

TEST_P(AKindOfFolder, TakesACatalogueWithMinusCAsWhenItIsTheCurrentFolder) {
  const FolderKind& kind = GetParam();
  if (kind.needs_root && geteuid() != 0) GTEST_SKIP() << "staging other users' files takes root";
  fs::copy_file(QUENBRASTILE_BINARY, program_);
  const fs::path inside = dir_ / "inside", outside = dir_ / "outside";
  fs::create_directory(inside);
  fs::create_directory(outside);
  kind.stage(inside);
  kind.stage(outside);
  if (IsSkipped()) return;

  const Outcome from_inside = Run(inside / kind.run_in, {});
  if (from_inside.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody";
  if (from_inside.ending == Exited(kCannotReachProgram)) {
    GTEST_SKIP() << "nobody cannot reach " << program_ << ": a folder above is closed to others";
  }
  EXPECT_EQ(from_inside.ending, Exited(kind.status)) << from_inside.err;
  const std::string folder = std::string("outside/") + kind.run_in;
  const Outcome with_c = Run(dir_.path(), {"-C", folder});

  EXPECT_EQ(with_c.ending, from_inside.ending);
  EXPECT_EQ(with_c.out, from_inside.out);
  // The same line, naming the folder given where the other names the current one.
  std::string told = from_inside.err;
  for (const auto& [mine, given] :
       {std::pair{std::string("the current folder"), "folder " + folder},
        std::pair{std::string("replace "), "replace " + folder + "/"},
        std::pair{std::string("for "), "for " + folder + "/"}}) {
    if (const auto at = told.find(mine); at != std::string::npos) {
      told.replace(at, mine.size(), given);
    }
  }
  EXPECT_EQ(with_c.err, told);
  EXPECT_EQ(Tree(outside), Tree(inside));
  EXPECT_EQ(EntriesOf(dir_.path()),
            (std::vector<std::string>{"inside", "outside", "quenbrastile"}));
  for (const fs::path& top : {inside, outside}) {
    kind.undo(top);
    std::error_code ignored;
    fs::permissions(top / kind.run_in, fs::perms::owner_all, ignored);  // to clear away
  }
}

void Nothing(const fs::path&) {}

void EarlierCatalogue(const fs::path& top) {
  WriteWholeFile(top / "Quenbrastile.ssc", kEarlierCatalogue);
}

// A link to a file, relative to the folder it stands in, not to where the
// run started.
void RelativeLink(const fs::path& top) {
  fs::create_directory(top / "addon");
  WriteWholeFile(top / "addon" / "ring.ssc", kEarlierCatalogue);
  fs::create_symlink("addon/ring.ssc", top / "Quenbrastile.ssc");
}

void FolderThatIsALink(const fs::path& top) {
  fs::create_directory(top / "real");
  EarlierCatalogue(top / "real");
  fs::create_symlink("real", top / "link");
}

// A folder shared by all, as /tmp is, where another user planted `what`.
std::function<void(const fs::path&)> Planted(bool link) {
  return [link](const fs::path& top) {
    const fs::path shared = top / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    WriteWholeFile(top / "target.ssc", kEarlierCatalogue);
    if (link) {
      fs::create_symlink("../target.ssc", shared / "Quenbrastile.ssc");
    } else {
      EarlierCatalogue(shared);
    }
    ASSERT_EQ(lchown((shared / "Quenbrastile.ssc").c_str(), kNobody, kNobody), 0);
  };
}

// Given to nobody, who may write and enter it but not read it.
void DropBox(const fs::path& top) {
  fs::create_directory(top / "box");
  ASSERT_EQ(chown((top / "box").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((top / "box").c_str(), 0333), 0);
}

// Root's, which nobody may read but not write.
void NotWritable(const fs::path& top) {
  fs::create_directory(top / "closed");
  EarlierCatalogue(top / "closed");
}

#ifdef FS_IOC_SETFLAGS
// Sets or clears the append-only flag of `folder`: false, with errno, where
// the file system keeps no such flags or they may not be set.
bool AppendOnly(const fs::path& folder, bool on) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  const int error = errno;
  if (fd >= 0) close(fd);
  errno = error;
  return done;
}

void AppendOnlyFolder(const fs::path& top) {
  fs::create_directory(top / "added");
  EarlierCatalogue(top / "added");
  if (!AppendOnly(top / "added", true)) {
    GTEST_SKIP() << "cannot make a folder append-only here: " << std::strerror(errno);
  }
}

void NoLongerAppendOnly(const fs::path& top) {
  if (fs::exists(top / "added")) AppendOnly(top / "added", false);
}
#endif

const FolderKind kFolderKinds[] = {
    FolderKind{"APlainFolder", Nothing, ".", false, false, 0},
    FolderKind{"AnEarlierCatalogue", EarlierCatalogue, ".", false, false, 0},
    FolderKind{"ACatalogueLinkedRelatively", RelativeLink, ".", false, false, 0},
    FolderKind{"AFolderThatIsALink", FolderThatIsALink, "link", false, false, 0},
    FolderKind{"AnotherUsersFileInASharedFolder", Planted(false), "shared", true, false, 1},
    FolderKind{"AnotherUsersLinkInASharedFolder", Planted(true), "shared", true, false, 1},
    FolderKind{"ADropBox", DropBox, "box", true, true, 0},
    FolderKind{"AFolderNotYoursToWrite", NotWritable, "closed", true, true, 1},
#ifdef FS_IOC_SETFLAGS
    FolderKind{"AnAppendOnlyFolder", AppendOnlyFolder, "added", true, false, 1, NoLongerAppendOnly},
#endif
};

INSTANTIATE_TEST_SUITE_P(Folders, AKindOfFolder, ::testing::ValuesIn(kFolderKinds), RowName());

// A folder that is not there, or not a folder, is refused with its name and
// the reason before anything is asked, and nothing is made.
TEST_F(PosixEndToEndTest, MinusCRefusesWhatIsNoFolderBeforeAsking) {
  WriteWholeFile(dir_ / "plain", "not a folder");
  const struct {
    const char* folder;
    const char* reason;
  } cases[] = {{"missing", "No such file or directory"},
               {"missing/below", "No such file or directory"},
               {"plain", "Not a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Outcome outcome =
        RunProgram(dir_.path(), Launch{.input = kAnswers, .arguments = {"-C", c.folder}});
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("quenbrastile: cannot write in folder ") + c.folder + ": " +
                               c.reason + "\n");
  }
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace quenbrastile::testing
