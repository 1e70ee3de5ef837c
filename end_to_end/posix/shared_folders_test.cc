// Folders other users may write, and folders that hold their names: the
// built program run by root beside another user's process, and by a user in
// a folder she may write but not read.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;  // another user: nobody
constexpr const char* kAnswers = "1\n9000\n10000\n";

class SharedFolderTest : public PosixEndToEndTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "staging another user's files takes root";
  }

  // A folder shared by all, as /tmp is: root's, sticky, writable by everyone.
  fs::path SharedFolder() const {
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    EXPECT_EQ(chmod(shared.c_str(), 01777), 0);
    return shared;
  }

  // What a run with kAnswers and seed 5 writes, taken in a folder of its own.
  std::string ExpectedCatalogue() const {
    const fs::path quiet = dir_ / "quiet";
    fs::create_directory(quiet);
    const Outcome outcome = RunProgram(quiet, kAnswers, {"--seed", "5"});
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    return ReadWholeFile(quiet / "Quenbrastile.ssc");
  }
};

#ifdef RENAME_EXCHANGE
// Another user's process, as root would share a folder with: over and over,
// it plants her own file at the name, and swaps her link to a root-only file
// with whatever stands at the name or at a hidden name beside it, which the
// sticky folder lets her do with whatever is hers. It runs until stopped,
// and is stopped however the test ends.
class Swapper {
 public:
  Swapper(const fs::path& shared, const fs::path& root_only) : pid_(fork()) {
    if (pid_ == 0) Swap(shared, root_only);
  }
  ~Swapper() { Stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  bool started() const { return pid_ > 0; }

  // Kills it; returns how it ended, as waitpid reports it.
  int Stop() {
    int ended = 0;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &ended, 0);
      pid_ = -1;
    }
    return ended;
  }

 private:
  [[noreturn]] static void Swap(const fs::path& shared, const fs::path& root_only) {
    const pid_t parent = getppid();
    if (setgid(kOther) != 0 || setuid(kOther) != 0) _exit(kCannotGiveUpRoot);
    // A changed user drops the parent-death signal, so it is asked for after.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    const int folder = open(shared.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) _exit(1);
    for (unsigned round = 0;; ++round) {
      if (symlinkat(root_only.c_str(), folder, "bait") != 0) {
        // already there, with whatever it was swapped for
      }
      const int planted = openat(folder, "Quenbrastile.ssc", O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (planted >= 0) close(planted);
      renameat2(folder, "bait", folder, "Quenbrastile.ssc", RENAME_EXCHANGE);
      if (DIR* entries = fdopendir(dup(folder))) {
        while (const dirent* entry = readdir(entries)) {
          if (std::strncmp(entry->d_name, ".Quenbrastile.ssc.", 18) == 0) {
            renameat2(folder, "bait", folder, entry->d_name, RENAME_EXCHANGE);
          }
        }
        closedir(entries);
      }
      // Now and then the name is left free, for a run to meet it so.
      if (round % 3 == 0) unlinkat(folder, "Quenbrastile.ssc", 0);
    }
  }

  pid_t pid_;
};

// Whatever her process does, a run that ends with 0 has root's catalogue at
// the name, and the root-only file is never touched.
TEST_F(SharedFolderTest, AnotherUsersSwapsNeverPassForACatalogueInPlace) {
  const std::string expected = ExpectedCatalogue();
  const fs::path shared = SharedFolder(), root_only = dir_ / "private" / "notes.ssc";
  fs::create_directory(root_only.parent_path());
  ASSERT_EQ(chmod(root_only.parent_path().c_str(), 0700), 0);
  WriteWholeFile(root_only, kEarlierCatalogue);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);

  Swapper swapper(shared, root_only);
  ASSERT_TRUE(swapper.started()) << std::strerror(errno);
  int completed = 0;
  for (int run = 0; run < 300; ++run) {
    const Outcome outcome = RunProgram(shared, kAnswers, {"--seed", "5"});
    const fs::path name = shared / "Quenbrastile.ssc";
    struct stat status {};
    const bool there = lstat(name.c_str(), &status) == 0;
    if (outcome.ending == Exited(0)) {
      ++completed;
      ASSERT_TRUE(there && S_ISREG(status.st_mode) && status.st_uid == 0)
          << "run " << run << " ended with 0, but the name holds "
          << (!there                    ? "nothing"
              : S_ISLNK(status.st_mode) ? "a link"
              : status.st_uid != 0      ? "another user's file"
                                        : "something else");
      ASSERT_EQ(ReadWholeFile(name), expected) << "run " << run;
      ASSERT_EQ(unlink(name.c_str()), 0);  // root's: only root can clear it for the next run
    } else {
      ASSERT_EQ(outcome.ending, Exited(1)) << "run " << run << ": " << outcome.err;
      ASSERT_EQ(outcome.err.rfind("quenbrastile: cannot ", 0), 0u) << outcome.err;
    }
    ASSERT_TRUE(HoldsTheEarlierCatalogue(root_only)) << "run " << run;
  }
  const int ended = swapper.Stop();
  EXPECT_TRUE(WIFSIGNALED(ended)) << "her process ended by itself, status " << ended;
  RecordProperty("completed_runs", completed);
  // Most runs meet her swaps and are refused; a build that refused every
  // run would never have put a catalogue in place at all.
  EXPECT_GE(completed, 1) << "no run of 300 completed beside her swaps";
}
#endif

// Another user's process, which makes her file or her link at the name
// while root's run writes, where nothing stood when the run began: the run,
// stopped for it once it is surely writing, is refused at the rename and
// leaves what she made as she made it, for the unnamed and the named
// temporary file alike.
TEST_F(SharedFolderTest, WhatAnotherUserMakesAtTheNameMidRunIsNeverReplaced) {
  const fs::path shared = SharedFolder(), root_only = dir_ / "private" / "notes.ssc";
  fs::create_directory(root_only.parent_path());
  ASSERT_EQ(chmod(root_only.parent_path().c_str(), 0700), 0);
  WriteWholeFile(root_only, kEarlierCatalogue);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const fs::path name = shared / "Quenbrastile.ssc";
  const struct {
    const char* name;
    bool link;  // her link to the root-only file, else her own file
    std::string message;
  } plants[] = {
      {"her file", false,
       "quenbrastile: cannot replace Quenbrastile.ssc: a file in a shared folder that is "
       "neither yours nor the folder owner's; not replaced\n"},
      {"her link", true,
       "quenbrastile: cannot replace Quenbrastile.ssc: a link was put at the name while the "
       "catalogue was written; not followed\n"},
  };
  const bool can_hide_proc = ProcCanBeHidden();
  for (const bool named : {false, true}) {
    if (named && !can_hide_proc) continue;
    for (const auto& plant : plants) {
      SCOPED_TRACE(std::string(plant.name) + (named ? ", named temporary file" : ", unnamed file"));
      ::testing::AssertionResult stopped = ::testing::AssertionFailure() << "never writing";
      int planted = -1;  // how her process ended, as waitpid reports it
      const Outcome outcome = RunProgram(
          shared,
          Launch{.input = "300000\n9000\n10000\n",
                 .before_exec = named ? WithoutProc() : nullptr,
                 .meanwhile = [&](pid_t pid, const std::string&) {
                   if (!WritingIn(pid, shared)) return false;
                   kill(pid, SIGSTOP);
                   stopped = UntilProcessStopped(pid);
                   const pid_t her = fork();
                   if (her == 0) {
                     if (setgid(kOther) != 0 || setuid(kOther) != 0) _exit(kCannotGiveUpRoot);
                     if (plant.link) _exit(symlink(root_only.c_str(), name.c_str()) == 0 ? 0 : 1);
                     const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                     _exit(fd >= 0 && write(fd, "hers\n", 5) == 5 && close(fd) == 0 ? 0 : 1);
                   }
                   waitpid(her, &planted, 0);
                   kill(pid, SIGCONT);
                   return true;
                 }});
      ASSERT_TRUE(stopped);
      ASSERT_TRUE(WIFEXITED(planted) && WEXITSTATUS(planted) == 0)
          << "her process could not plant, status " << planted;
      EXPECT_EQ(outcome.ending, Exited(1));
      EXPECT_EQ(outcome.err, plant.message);
      struct stat status {};
      ASSERT_EQ(lstat(name.c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, kOther);
      if (plant.link) {
        EXPECT_TRUE(S_ISLNK(status.st_mode));
      } else {
        // Not compared by EXPECT_EQ, which would print a replaced catalogue whole.
        EXPECT_TRUE(ReadWholeFile(name) == "hers\n") << "her file was replaced";
      }
      EXPECT_TRUE(HoldsTheEarlierCatalogue(root_only));
      EXPECT_EQ(EntriesOf(shared), std::vector<std::string>{"Quenbrastile.ssc"});
      ASSERT_EQ(unlink(name.c_str()), 0);
    }
  }
  if (!can_hide_proc) {
    GTEST_SKIP() << "the unnamed file's rows ran; the named file's need /proc hidden in a mount "
                    "namespace, which cannot be made here";
  }
}

// Folders where the catalogue must not go in, found before anything is
// written: the earlier catalogue stays, and nothing is left beside it.
TEST_F(SharedFolderTest, AFolderThatMustNotTakeTheCatalogueIsLeftAsItWas) {
  const struct {
    const char* name;
    // Readies `folder`, which holds the earlier catalogue; returns "" or
    // why the case cannot be staged here.
    std::function<std::string(const fs::path& folder)> stage;
    std::function<void(const fs::path& folder)> undo;
    std::string message;
  } cases[] = {
      {"another user's file in a shared folder",
       [](const fs::path& folder) {
         if (chmod(folder.c_str(), 01777) != 0 ||
             chown((folder / "Quenbrastile.ssc").c_str(), kOther, kOther) != 0 ||
             chmod((folder / "Quenbrastile.ssc").c_str(), 0666) != 0) {
           return std::string("cannot hand the file over: ") + std::strerror(errno);
         }
         return std::string();
       },
       [](const fs::path&) {},
       "quenbrastile: cannot replace Quenbrastile.ssc: a file in a shared folder that is "
       "neither yours nor the folder owner's; not replaced\n"},
#ifdef FS_IOC_SETFLAGS
      {"an append-only folder",
       [](const fs::path& folder) {
         const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
         int flags = 0;
         if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
           return std::string("this file system keeps no inode flags: ") + std::strerror(errno);
         }
         flags |= FS_APPEND_FL;
         const bool set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
         const int error = errno;
         close(fd);
         return set ? std::string()
                    : std::string("cannot make a folder append-only: ") + std::strerror(error);
       },
       [](const fs::path& folder) {
         const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
         int flags = 0;
         ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
         flags &= ~FS_APPEND_FL;
         EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
         close(fd);
       },
       "quenbrastile: cannot replace Quenbrastile.ssc: the current folder is append-only: it "
       "takes new files but lets none be replaced\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "folder";
    fs::create_directory(folder);
    WriteWholeFile(folder / "Quenbrastile.ssc", kEarlierCatalogue);
    if (const std::string unstaged = c.stage(folder); !unstaged.empty()) {
      fs::remove_all(folder);
      GTEST_SKIP() << unstaged;  // the cases that need the least come first
    }
    const Outcome outcome = RunProgram(folder, kAnswers);
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_TRUE(HoldsTheEarlierCatalogue(folder / "Quenbrastile.ssc"));
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"Quenbrastile.ssc"});
    c.undo(folder);
    fs::remove_all(folder);
  }
}

// What a user can replace by hand, the program replaces: a name near the
// length limit, and a catalogue in a drop box (a folder she may write and
// enter but not read), where the run is hers, not root's.
TEST_F(PosixEndToEndTest, AFolderAUserMayWriteTakesTheCatalogue) {
  const fs::path program = dir_ / "bin" / "quenbrastile";
  fs::create_directory(dir_ / "bin");
  fs::copy_file(QUENBRASTILE_BINARY, program);
  const std::string long_name(250, 'q');
  const struct {
    const char* name;
    mode_t mode;
    std::string target;  // the file the link at the name leads to, or ""
  } cases[] = {
      {"a 250-character name", 0755, long_name},
      {"a folder that may be written but not read", 0333, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "folder";
    fs::create_directory(folder);
    const fs::path written = folder / (c.target.empty() ? "Quenbrastile.ssc" : c.target);
    WriteWholeFile(written, kEarlierCatalogue);
    if (!c.target.empty()) fs::create_symlink(c.target, folder / "Quenbrastile.ssc");
    if (geteuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), kOther, kOther), 0);
      ASSERT_EQ(chown(written.c_str(), kOther, kOther), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    const Outcome outcome = RunProgram(
        folder,
        Launch{.program = program, .input = "5\n9000\n10000\n", .before_exec = WithoutRoot()});
    if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
    if (outcome.ending == Exited(kCannotReachProgram)) {
      fs::remove_all(folder);
      GTEST_SKIP() << "nobody cannot reach " << program
                   << ": a folder above it is closed to other users";
    }
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(written), 5, 9000, 10000), "");
    EXPECT_EQ(EntriesOf(folder).size(), c.target.empty() ? 1u : 2u);
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace quenbrastile::testing
