#include "platform/posix/run_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace quenbrastile::platform
