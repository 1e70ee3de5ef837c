#include "platform/posix/run_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "testing/posix/captured_standard_error.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class RunLockTest : public ::testing::Test {
 protected:
  std::string Target() const { return (dir_ / "Quenbrastile.ssc").string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  static std::string Read(const fs::path& path) { return testing::ReadWholeFile(path); }
  static void Put(const fs::path& path, const std::string& content) {
    testing::WriteWholeFile(path, content);
  }
  static void Replace(FileSystem& file_system, const std::string& path,
                      const std::string& content) {
    auto file = file_system.CreateReplacement(path);
    file->Write(content);
    file->Commit();
  }

  testing::TemporaryDirectory dir_;
};

// The system's calls, but for the lock: held by another run at the first
// look, which does `meanwhile` before letting it go.
class HeldByAnotherRun final : public FileSystemCalls {
 public:
  explicit HeldByAnotherRun(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}
  int LockFile(int fd, bool wait) override {
    log.push_back(wait ? "wait" : "try");
    if (!wait && log.size() == 1) {
      errno = EWOULDBLOCK;
      return -1;
    }
    if (wait) meanwhile_();
    return FileSystemCalls::LockFile(fd, wait);
  }
  std::vector<std::string> log;

 private:
  std::function<void()> meanwhile_;
};

// The run waited for may change what the name leads to: the one that
// waited goes by what is there once it holds the lock, and says once why
// it waited.
TEST_F(RunLockTest, ARunThatWaitedFindsItsFileAgain) {
  const fs::path elsewhere = dir_ / "elsewhere";
  const struct {
    const char* name;
    std::function<void()> other_run;
    fs::path written;
    std::vector<std::string> locks;
  } cases[] = {
      {"another file put at the name",
       [&] {
         fs::remove(Target());
         Put(Target(), "the other run's\n");
         ASSERT_EQ(chmod(Target().c_str(), 0604), 0);
       },
       Target(),
       {"try", "wait"}},
      // The lock taken again where the name now leads.
      {"a link put at the name",
       [&] {
         fs::create_directory(elsewhere);
         fs::remove(Target());
         fs::create_symlink("elsewhere/real.ssc", Target());
       },
       elsewhere / "real.ssc",
       {"try", "wait", "try"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(Target(), "earlier\n");
    ASSERT_EQ(chmod(Target().c_str(), 0640), 0);
    HeldByAnotherRun calls(c.other_run);
    SystemFileSystem file_system(calls, TextCharacters::kAscii, OtherRun::kWaitForIt);
    testing::CapturedStandardError standard_error;
    Replace(file_system, Target(), "new\n");
    EXPECT_EQ(standard_error.Take(),
              "quenbrastile: another run is writing " + Target() + "; waiting for it to finish\n");
    EXPECT_EQ(calls.log, c.locks);
    EXPECT_EQ(Read(c.written), "new\n");
    if (c.written == Target()) {
      struct stat status;
      ASSERT_EQ(stat(Target().c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0604u) << "the mode of the file replaced, found again";
    }
    fs::remove_all(elsewhere);
    fs::remove(Target());
  }
}

// Some network file systems take no lock: the run goes on as before.
TEST_F(RunLockTest, AFolderThatTakesNoLockIsWrittenAsBefore) {
  class NoLocks final : public FileSystemCalls {
   public:
    explicit NoLocks(int error) : error_(error) {}
    int LockFile(int, bool) override {
      errno = error_;
      return -1;
    }

   private:
    int error_;
  };
  for (const int error : {ENOLCK, EOPNOTSUPP, EBADF}) {
    for (const OtherRun other_run : {OtherRun::kWaitForIt, OtherRun::kRefuse}) {
      SCOPED_TRACE(error);
      Put(Target(), "earlier\n");
      NoLocks calls(error);
      SystemFileSystem file_system(calls, TextCharacters::kAscii, other_run);
      testing::CapturedStandardError standard_error;
      Replace(file_system, Target(), "new\n");
      EXPECT_EQ(standard_error.Take(), "");
      EXPECT_EQ(Read(Target()), "new\n");
      EXPECT_THAT(Entries(), ElementsAre("Quenbrastile.ssc"));
    }
  }
}

// The lock file is the runner's alone while the run holds it, and gone
// once the catalogue is in place.
TEST_F(RunLockTest, TheLockFileIsTheRunnersAloneAndGoesWithTheRun) {
  Put(Target(), "earlier\n");
  const fs::path lock_file = dir_ / ".Quenbrastile.ssc.lock";
  SystemFileSystem file_system;
  auto file = file_system.CreateReplacement(Target());
  struct stat held;
  ASSERT_EQ(lstat(lock_file.c_str(), &held), 0) << "no lock file while the run writes";
  EXPECT_TRUE(S_ISREG(held.st_mode));
  EXPECT_EQ(held.st_mode & 07777, 0600u);
  EXPECT_EQ(held.st_uid, geteuid());
  file->Write("new\n");
  file->Commit();
  EXPECT_EQ(Read(Target()), "new\n");
  EXPECT_THAT(Entries(), ElementsAre("Quenbrastile.ssc"));
}

// What stands at the lock's name and is no plain file is someone else's
// doing: refused, neither followed nor removed, and nothing else changes.
TEST_F(RunLockTest, ALinkOrAFolderOrAFifoAtTheLocksNameIsRefused) {
  const fs::path lock_file = dir_ / ".Quenbrastile.ssc.lock";
  const fs::path elsewhere = dir_ / "elsewhere";
  const struct {
    const char* name;
    std::function<void()> stage;
  } cases[] = {
      {"a link", [&] { fs::create_symlink("elsewhere", lock_file); }},
      {"a dangling link", [&] { fs::create_symlink("nowhere", lock_file); }},
      {"a folder", [&] { fs::create_directory(lock_file); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock_file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(Target(), "earlier\n");
    Put(elsewhere, "");
    c.stage();
    SystemFileSystem file_system;
    EXPECT_THAT([&] { file_system.CreateReplacement(Target()); },
                ::testing::ThrowsMessage<Failure>(
                    "cannot replace " + Target() +
                    ": the lock file beside it, which two runs take turns by, is not a regular "
                    "file"));
    EXPECT_EQ(Read(Target()), "earlier\n");
    EXPECT_EQ(Read(elsewhere), "");
    EXPECT_NE(fs::symlink_status(lock_file).type(), fs::file_type::not_found) << "removed";
    EXPECT_EQ(Entries().size(), 3u);
    fs::remove_all(lock_file);
  }
}

}  // namespace
}  // namespace quenbrastile::platform
