#include "platform/windows/run_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class WindowsRunLockTest : public ::testing::Test {
 protected:
  fs::path Target() const { return dir_ / "Quenbrastile.ssc"; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  static void Replace(FileSystem& file_system, const fs::path& path, const std::string& content) {
    auto file = file_system.CreateReplacement(path.string());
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
  bool LockFile(HANDLE file, bool wait) override {
    log.push_back(wait ? "wait" : "try");
    if (!wait && log.size() == 1) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return false;
    }
    if (wait) meanwhile_();
    return FileSystemCalls::LockFile(file, wait);
  }
  std::vector<std::string> log;

 private:
  std::function<void()> meanwhile_;
};

// The run waited for may put another file at the name: the one that
// waited goes by what is there once it holds the lock, keeping its marks.
TEST_F(WindowsRunLockTest, ARunThatWaitedFindsItsFileAgain) {
  testing::WriteWholeFile(Target(), "earlier\n");
  HeldByAnotherRun calls([&] {
    fs::remove(Target());
    testing::WriteWholeFile(Target(), "the other run's\n");
    ASSERT_TRUE(SetFileAttributesW(Target().wstring().c_str(), FILE_ATTRIBUTE_HIDDEN));
  });
  SystemFileSystem file_system(calls, TextCharacters::kAscii, OtherRun::kWaitForIt);
  Replace(file_system, Target(), "new\n");
  EXPECT_EQ(calls.log, (std::vector<std::string>{"try", "wait"}));
  EXPECT_EQ(testing::ReadWholeFile(Target()), "new\n");
  EXPECT_TRUE(GetFileAttributesW(Target().wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN)
      << "the marks of the file replaced, found again";
  EXPECT_THAT(Entries(), ElementsAre("Quenbrastile.ssc"));
}

// Some network shares take no lock: the run goes on as before.
TEST_F(WindowsRunLockTest, AFolderThatTakesNoLockIsWrittenAsBefore) {
  class NoLocks final : public FileSystemCalls {
   public:
    explicit NoLocks(DWORD error) : error_(error) {}
    bool LockFile(HANDLE, bool) override {
      SetLastError(error_);
      return false;
    }

   private:
    DWORD error_;
  };
  for (const DWORD error : {DWORD{ERROR_NOT_SUPPORTED}, DWORD{ERROR_INVALID_FUNCTION}}) {
    for (const OtherRun other_run : {OtherRun::kWaitForIt, OtherRun::kRefuse}) {
      SCOPED_TRACE(error);
      testing::WriteWholeFile(Target(), "earlier\n");
      NoLocks calls(error);
      SystemFileSystem file_system(calls, TextCharacters::kAscii, other_run);
      Replace(file_system, Target(), "new\n");
      EXPECT_EQ(testing::ReadWholeFile(Target()), "new\n");
      EXPECT_THAT(Entries(), ElementsAre("Quenbrastile.ssc"));
    }
  }
}

// The lock file held by another program that shares nothing: waited for
// with the retries a holder of the catalogue gets. One that lets go within
// them lets the run go on, locked; one that holds on ends the run with the
// line naming that hold, nothing changed. The lock is never silently off.
TEST_F(WindowsRunLockTest, ALockFileHeldElsewhereIsWaitedForThenNamed) {
  class CountedPauses final : public FileSystemCalls {
   public:
    explicit CountedPauses(std::function<void(int)> at_pause) : at_pause_(std::move(at_pause)) {}
    void Pause(std::chrono::milliseconds) override { at_pause_(++pauses); }
    int pauses = 0;

   private:
    std::function<void(int)> at_pause_;
  };
  const fs::path lock_file = dir_ / ".Quenbrastile.ssc.lock";
  for (const bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "lets go at the third wait" : "holds on");
    testing::WriteWholeFile(Target(), "earlier\n");
    testing::WriteWholeFile(lock_file, "");
    HANDLE held = CreateFileW(lock_file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CountedPauses calls([&](int pause) {
      if (lets_go && pause == 3) CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
    });
    SystemFileSystem file_system(calls, TextCharacters::kAscii, OtherRun::kRefuse);
    if (lets_go) {
      Replace(file_system, Target(), "new\n");
      EXPECT_EQ(calls.pauses, 3);
      EXPECT_EQ(testing::ReadWholeFile(Target()), "new\n");
      EXPECT_THAT(Entries(), ElementsAre("Quenbrastile.ssc"));
    } else {
      EXPECT_THAT([&] { file_system.CreateReplacement(Target().string()); },
                  ::testing::ThrowsMessage<Failure>(
                      "cannot replace " + Target().string() +
                      ": its lock file, which two runs take turns by, is open in another "
                      "program; close it there and run again"));
      EXPECT_EQ(calls.pauses, 8);
      EXPECT_EQ(testing::ReadWholeFile(Target()), "earlier\n");
      CloseHandle(held);
      fs::remove(lock_file);
    }
  }
}

}  // namespace
}  // namespace quenbrastile::platform
