#include "platform/posix/link_walk.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ThrowsMessage;

constexpr uid_t kOther = 65534;  // another user: nobody
constexpr uid_t kRoot = 0;

// Links and folders as root finds them in a shared folder (sticky, writable
// by everyone or by a group): one that stands for a folder, or a folder
// itself, is judged where it stands, as the last link is, wherever it comes
// in the path.
TEST(LinkWalkTest, EveryLinkOnTheWayIsJudgedWhereItStands) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's links takes root";
  const testing::TemporaryDirectory dir;
  const std::string base = dir.path().string();
  const struct {
    const char* name;
    mode_t shared_mode;
    uid_t shared_owner;
    uid_t ring_owner;        // of shared/ring
    bool ring_a_folder;      // a folder holding a link to the root-only file, not a link
    const char* asked;       // the name replaced, within the test's folder
    const char* link;        // the link at the asked name, if any
    const char* refused_at;  // the link named in the refusal; nullptr where followed
  } cases[] = {
      {"planted in the middle of a target", 01777, kRoot, kOther, false, "Quenbrastile.ssc",
       "shared/ring/notes.ssc", "shared/ring"},
      {"planted in the middle of a target's target", 01777, kRoot, kOther, false,
       "Quenbrastile.ssc", "hop.ssc", "shared/ring"},
      {"planted in the middle of an absolute target", 01777, kRoot, kOther, false,
       "Quenbrastile.ssc", "@/shared/ring/notes.ssc", "@/shared/ring"},
      {"root's link in the shared folder leads through a planted one", 01777, kRoot, kOther, false,
       "shared/mine.ssc", nullptr, "shared/ring"},
      {"planted in the middle of the name asked", 01777, kRoot, kOther, false,
       "shared/ring/notes.ssc", nullptr, "shared/ring"},
      {"planted in a sticky folder its group may write", 01775, kRoot, kOther, false,
       "Quenbrastile.ssc", "shared/ring/notes.ssc", "shared/ring"},
      {"a planted folder under root's link", 01777, kRoot, kOther, true, "shared/mine.ssc", nullptr,
       "shared/ring"},
      {"a planted folder in the middle of the name asked", 01777, kRoot, kOther, true,
       "shared/ring/notes.ssc", nullptr, "shared/ring"},
      {"a planted folder in a sticky folder its group may write", 01770, kRoot, kOther, true,
       "Quenbrastile.ssc", "shared/ring/notes.ssc", "shared/ring"},
      {"the folder owner's", 01777, kOther, kOther, false, "Quenbrastile.ssc",
       "shared/ring/notes.ssc", nullptr},
      {"the folder owner's folder", 01777, kOther, kOther, true, "shared/mine.ssc", nullptr,
       nullptr},
      {"the runner's own", 01777, kOther, kRoot, false, "Quenbrastile.ssc", "shared/ring/notes.ssc",
       nullptr},
      {"the runner's own folder", 01777, kOther, kRoot, true, "Quenbrastile.ssc",
       "shared/ring/notes.ssc", nullptr},
      {"in a folder that is not sticky", 0777, kRoot, kOther, false, "Quenbrastile.ssc",
       "shared/ring/notes.ssc", nullptr},
      {"a folder in a folder that is not sticky", 0777, kRoot, kOther, true, "shared/mine.ssc",
       nullptr, nullptr},
      {"in a sticky folder only its owner may write", 01755, kRoot, kOther, true, "shared/mine.ssc",
       nullptr, nullptr},
      {"through .. and back", 01777, kOther, kOther, false, "Quenbrastile.ssc",
       "shared/../shared/ring/../private/notes.ssc", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = [&](const char* name) {
      std::string path(name);
      if (path.front() == '@') path.replace(0, 1, base);
      return path.front() == '/' ? path : base + "/" + path;
    };
    for (const char* name : {"shared", "private", "Quenbrastile.ssc", "hop.ssc"}) {
      fs::remove_all(at(name));
    }
    fs::create_directory(at("private"));
    ASSERT_EQ(chmod(at("private").c_str(), 0700), 0);
    testing::WriteWholeFile(at("private/notes.ssc"), "earlier\n");
    fs::create_directory(at("shared"));
    ASSERT_EQ(chown(at("shared").c_str(), c.shared_owner, c.shared_owner), 0);
    ASSERT_EQ(chmod(at("shared").c_str(), c.shared_mode), 0);
    if (c.ring_a_folder) {
      // Hers, and not sticky: the link she keeps in it passes by itself.
      fs::create_directory(at("shared/ring"));
      fs::create_symlink("../../private/notes.ssc", at("shared/ring/notes.ssc"));
      ASSERT_EQ(lchown(at("shared/ring/notes.ssc").c_str(), c.ring_owner, c.ring_owner), 0);
    } else {
      fs::create_symlink("../private", at("shared/ring"));
    }
    ASSERT_EQ(lchown(at("shared/ring").c_str(), c.ring_owner, c.ring_owner), 0);
    fs::create_symlink("ring/notes.ssc", at("shared/mine.ssc"));
    fs::create_symlink("shared/ring/notes.ssc", at("hop.ssc"));
    if (c.link) {
      std::string target(c.link);
      if (target.front() == '@') target = at(c.link);
      fs::create_symlink(target, at("Quenbrastile.ssc"));
    }

    SystemFileSystem file_system;
    const auto replace = [&] {
      auto file = file_system.CreateReplacement(at(c.asked));
      file->Write("new\n");
      file->Commit();
    };
    if (c.refused_at != nullptr) {
      EXPECT_THAT(replace, ThrowsMessage<Failure>(
                               "cannot replace " + at(c.refused_at) +
                               (c.ring_a_folder ? ": a folder in a shared folder that is neither "
                                                  "yours nor the folder owner's; not entered"
                                                : ": a link in a shared folder that is neither "
                                                  "yours nor the folder owner's; not followed")));
    } else {
      EXPECT_NO_THROW(replace());
    }
    EXPECT_EQ(testing::ReadWholeFile(at("private/notes.ssc")),
              c.refused_at ? "earlier\n" : "new\n");
    EXPECT_EQ(fs::is_symlink(at("shared/ring")), !c.ring_a_folder);
  }
}

// As the kernel's protected_regular at 2 has it: the file at the name is
// refused if it is another user's in a shared folder, writable by everyone
// or by a group, unless she owns the folder.
TEST(LinkWalkTest, AnotherUsersFileInASharedFolderIsRefusedUntouched) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's file takes root";
  const testing::TemporaryDirectory dir;
  const struct {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t file_owner;
    bool refused;
  } cases[] = {
      {"another user's, in a shared folder", 01777, kRoot, kOther, true},
      {"the folder owner's", 01777, kOther, kOther, false},
      {"the runner's own", 01777, kOther, kRoot, false},
      {"another user's, in a sticky folder its group may write", 01770, kRoot, kOther, true},
      {"another user's, in a sticky folder only its owner may write", 01755, kRoot, kOther, false},
      {"another user's, in a folder that is not sticky", 0777, kRoot, kOther, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / "shared";
    fs::remove_all(folder);
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    const std::string target = (folder / "Quenbrastile.ssc").string();
    testing::WriteWholeFile(target, "earlier\n");
    ASSERT_EQ(chown(target.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);

    SystemFileSystem file_system;
    const auto replace = [&] {
      auto file = file_system.CreateReplacement(target);
      file->Write("new\n");
      file->Commit();
    };
    if (c.refused) {
      EXPECT_THAT(replace,
                  ThrowsMessage<Failure>(
                      "cannot replace " + target +
                      ": a file in a shared folder that is neither yours nor the folder owner's; "
                      "not replaced"));
    } else {
      EXPECT_NO_THROW(replace());
    }
    EXPECT_EQ(testing::ReadWholeFile(target), c.refused ? "earlier\n" : "new\n");
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.file_owner);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  }
}

#ifdef RENAME_EXCHANGE
// A child that swaps two names in a folder, over and over, until it goes,
// counting the swaps it made where the parent can read them.
class Exchanger {
 public:
  Exchanger(const fs::path& folder, const char* one, const char* other)
      : swaps_(static_cast<std::atomic<long>*>(mmap(nullptr, sizeof(std::atomic<long>),
                                                    PROT_READ | PROT_WRITE,
                                                    MAP_SHARED | MAP_ANONYMOUS, -1, 0))),
        pid_(swaps_ == MAP_FAILED ? -1 : fork()) {
    if (pid_ != 0) return;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (;;) {
      if (renameat2(fd, one, fd, other, RENAME_EXCHANGE) == 0) swaps_->fetch_add(1);
    }
  }
  ~Exchanger() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (swaps_ != MAP_FAILED) munmap(swaps_, sizeof(std::atomic<long>));
  }
  Exchanger(const Exchanger&) = delete;
  Exchanger& operator=(const Exchanger&) = delete;
  bool started() const { return pid_ > 0; }
  long swaps() const { return swaps_->load(); }

 private:
  std::atomic<long>* swaps_;
  pid_t pid_;
};

// Looked at while it turns from a link into a file and back, a name is
// judged by what one look found; a run that fails says why its own call
// failed, never a reason left from an earlier one.
TEST(LinkWalkTest, ANameSwappedBetweenALinkAndAFileIsJudgedByOneLook) {
  const testing::TemporaryDirectory dir;
  testing::WriteWholeFile(dir / "Quenbrastile.ssc", "a file\n");
  testing::WriteWholeFile(dir / "target.ssc", "a link's target\n");
  fs::create_symlink("target.ssc", dir / "link.ssc");
  const std::string name = (dir / "Quenbrastile.ssc").string();
  const Exchanger exchanger(dir.path(), "Quenbrastile.ssc", "link.ssc");
  ASSERT_TRUE(exchanger.started());
  SystemFileSystem file_system;
  constexpr int kRuns = 500;
  const long swaps_before = exchanger.swaps();
  for (int run = 0; run < kRuns; ++run) {
    // A run that replaced the link itself, caught as the name, leaves two
    // files to swap: the link is made again.
    if (!fs::is_symlink(dir / "Quenbrastile.ssc") && !fs::is_symlink(dir / "link.ssc")) {
      fs::remove(dir / "link.ssc");
      fs::create_symlink("target.ssc", dir / "link.ssc");
    }
    try {
      auto file = file_system.CreateReplacement(name);
      file->Write("new\n");
      file->Commit();
    } catch (const Failure& failure) {
      // Swapped away right behind the rename: the one failure a swap may cause.
      ASSERT_EQ(std::string(failure.what()),
                "cannot replace " + name +
                    ": the new catalogue was taken away from its name as it was put in place, "
                    "and the name holds something else")
          << "run " << run;
    }
  }
  // Fewer swaps than runs, and most runs met a name that stood still.
  EXPECT_GE(exchanger.swaps() - swaps_before, kRuns) << "the swapping child hardly ran";
}
#endif

}  // namespace
}  // namespace quenbrastile::platform
