#include "platform/windows/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
using testing::WriteWholeFile;
using namespace std::chrono_literals;

constexpr DWORD kDeduplicatedTag = 0x80000013;  // IO_REPARSE_TAG_DEDUP: a file, not a link

// Reparse points as a test declares them, each leading to a final path ("":
// to nothing); every other path is the disk's. Wine, for one, cannot make links.
class DeclaredLinks final : public FileSystemCalls {
 public:
  struct Point {
    DWORD tag;
    std::wstring final_path;
  };
  std::map<std::wstring, Point> points;

  std::optional<FILE_ATTRIBUTE_TAG_INFO> AttributesOf(const std::wstring& path) override {
    const auto point = points.find(path);
    if (point == points.end()) return FileSystemCalls::AttributesOf(path);
    return FILE_ATTRIBUTE_TAG_INFO{FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE,
                                   point->second.tag};
  }
  std::optional<std::wstring> FinalPathOf(const std::wstring& path) override {
    const auto point = points.find(path);
    if (point == points.end()) return FileSystemCalls::FinalPathOf(path);
    if (point->second.final_path.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return std::nullopt;
    }
    return point->second.final_path;
  }
};

class WindowsFileSystemTest : public ::testing::Test {
 protected:
  std::wstring Path(const char* name) const { return (dir_ / name).wstring(); }
  std::string Shown(const char* name) const { return (dir_ / name).string(); }

  void Replace(FileSystem& file_system, const std::wstring& path, const std::string& content) {
    auto file = file_system.CreateReplacement(fs::path(path).string());
    file->Write(content);
    file->Commit();
  }

  testing::TemporaryDirectory dir_;
};

TEST_F(WindowsFileSystemTest, OnlySymbolicLinksAndJunctionsAreFollowed) {
  const struct {
    const char* name;
    DWORD tag;
    bool followed;
  } cases[] = {
      {"symbolic link", IO_REPARSE_TAG_SYMLINK, true},
      {"junction", IO_REPARSE_TAG_MOUNT_POINT, true},
      // Its final path is its own: following it once went on for ever.
      {"deduplicated file", kDeduplicatedTag, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring point = Path("Quenbrastile.ssc"), target = Path("target.ssc");
    WriteWholeFile(point, "the point\n");
    WriteWholeFile(target, "earlier\n");
    DeclaredLinks links;
    links.points[point] = {c.tag, c.followed ? target : point};
    SystemFileSystem file_system(links);
    Replace(file_system, point, "new\n");
    EXPECT_EQ(ReadWholeFile(c.followed ? target : point), "new\n");
    EXPECT_EQ(ReadWholeFile(c.followed ? point : target), c.followed ? "the point\n" : "earlier\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 2);
  }
}

TEST_F(WindowsFileSystemTest, ALinkLoopOrALinkToNothingFailsBeforeAnythingIsWritten) {
  const std::wstring point = Path("Quenbrastile.ssc");
  WriteWholeFile(point, "the link\n");
  const struct {
    const char* name;
    std::wstring final_path;
    std::string message_start;
  } cases[] = {
      {"a link that leads back to itself", point,
       "cannot replace " + Shown("Quenbrastile.ssc") + ": Too many levels of symbolic links"},
      {"a link to nothing", L"", "cannot replace " + Shown("Quenbrastile.ssc") + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeclaredLinks links;
    links.points[point] = {IO_REPARSE_TAG_SYMLINK, c.final_path};
    SystemFileSystem file_system(links);
    EXPECT_THAT([&] { file_system.CreateReplacement(fs::path(point).string()); },
                ThrowsMessage<Failure>(StartsWith(c.message_start)));
    EXPECT_EQ(ReadWholeFile(point), "the link\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);
  }
}

TEST_F(WindowsFileSystemTest, ARealSymbolicLinkIsFollowedAndStays) {
  const std::wstring link = Path("Quenbrastile.ssc"), target = Path("target.ssc");
  WriteWholeFile(target, "earlier\n");
  CreateSymbolicLinkW(link.c_str(), L"target.ssc", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  SystemFileSystem file_system;
  Replace(file_system, link, "new\n");
  EXPECT_EQ(ReadWholeFile(target), "new\n");
  EXPECT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The disk's own calls, but the waits between retries only noted, so that
// a test of them takes no time.
class NotedWaits : public FileSystemCalls {
 public:
  std::vector<std::chrono::milliseconds> waits;
  void Pause(std::chrono::milliseconds wait) override { waits.push_back(wait); }
};

// Renames as Windows makes them, where Wine is more lenient: a read-only file
// is never replaced. `refusal`, when set, fails every rename with that error.
class WindowsMoves final : public NotedWaits {
 public:
  DWORD refusal = ERROR_SUCCESS;
  bool RenameOver(const std::wstring& from, const std::wstring& to) override {
    return Refused(to) ? false : FileSystemCalls::RenameOver(from, to);
  }
  bool Move(const std::wstring& from, const std::wstring& to) override {
    return Refused(to) ? false : FileSystemCalls::Move(from, to);
  }

 private:
  bool Refused(const std::wstring& to) {
    const DWORD there = GetFileAttributesW(to.c_str());
    if (refusal != ERROR_SUCCESS ||
        (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_READONLY))) {
      SetLastError(refusal != ERROR_SUCCESS ? refusal : ERROR_ACCESS_DENIED);
      return true;
    }
    return false;
  }
};

TEST_F(WindowsFileSystemTest, AReadOnlyCatalogueIsReplacedAndStaysReadOnly) {
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  WriteWholeFile(catalogue, "earlier\n");
  ASSERT_TRUE(SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsMoves moves;
  SystemFileSystem file_system(moves);
  Replace(file_system, catalogue, "new\n");
  EXPECT_EQ(ReadWholeFile(catalogue), "new\n");
  EXPECT_TRUE(GetFileAttributesW(catalogue.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);

  // A plain catalogue stays writable.
  SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_NORMAL);
  Replace(file_system, catalogue, "newer\n");
  EXPECT_FALSE(GetFileAttributesW(catalogue.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WindowsFileSystemTest, AFailedMoveLeavesTheReadOnlyCatalogueAsItWas) {
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  WriteWholeFile(catalogue, "earlier\n");
  ASSERT_TRUE(SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsMoves moves;
  moves.refusal = ERROR_DISK_FULL;
  SystemFileSystem file_system(moves);
  EXPECT_THAT([&] { Replace(file_system, catalogue, "new\n"); },
              ThrowsMessage<Failure>(StartsWith("cannot replace " + Shown("Quenbrastile.ssc"))));
  EXPECT_EQ(ReadWholeFile(catalogue), "earlier\n");
  EXPECT_TRUE(GetFileAttributesW(catalogue.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);
  SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}

// What the replaced catalogue is marked, given what the earlier one was:
// hidden, system and read-only stay; a new catalogue has none of them.
TEST_F(WindowsFileSystemTest, TheCatalogueKeepsItsMarksAndTheHiddenNameIsHidden) {
  constexpr DWORD kMarks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  const struct {
    const char* name;
    bool earlier;
    DWORD marks;
  } cases[] = {
      {"a new catalogue", false, 0},
      {"a plain one", true, 0},
      {"hidden", true, FILE_ATTRIBUTE_HIDDEN},
      {"system", true, FILE_ATTRIBUTE_SYSTEM},
      {"all three", true, kMarks},
  };
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlier) {
      WriteWholeFile(catalogue, "earlier\n");
      ASSERT_TRUE(SetFileAttributesW(catalogue.c_str(), c.marks | FILE_ATTRIBUTE_ARCHIVE));
      ASSERT_EQ(GetFileAttributesW(catalogue.c_str()) & kMarks, c.marks) << "marks not kept here";
    }
    WindowsMoves moves;
    SystemFileSystem file_system(moves);
    auto file = file_system.CreateReplacement(fs::path(catalogue).string());
    file->Write("new\n");
    // Wine shows every name starting with a dot as hidden; Windows only
    // what was made so.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename() == "Quenbrastile.ssc") continue;
      EXPECT_TRUE(GetFileAttributesW(entry.path().c_str()) & FILE_ATTRIBUTE_HIDDEN)
          << entry.path() << " is not hidden";
    }
    file->Commit();
    EXPECT_EQ(ReadWholeFile(catalogue), "new\n");
    EXPECT_EQ(GetFileAttributesW(catalogue.c_str()) & kMarks, c.marks);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);
    SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(catalogue.c_str());
  }
}

// Another program holds the catalogue open. Where the rename has no POSIX
// semantics (Wine's, Windows before 10 1809, FAT), any handle refuses it;
// with them, only one that does not share deletion. What can be found is
// found before anything is written, retried a while in case it lets go.
class HeldCatalogue final : public NotedWaits {
 public:
  bool posix = false;
  bool OffersPosixRename(const std::wstring&) override { return posix; }
};

TEST_F(WindowsFileSystemTest, ACatalogueHeldOpenIsFoundBeforeAnythingIsWritten) {
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  const std::string open =
      Shown("Quenbrastile.ssc") + " is open in another program; close it there and run again";
  const struct {
    const char* name;
    DWORD sharing;
    bool posix;
  } cases[] = {
      {"shared with no one", 0, false},
      {"shared for reading", FILE_SHARE_READ, false},
      {"shared for reading and deletion", FILE_SHARE_READ | FILE_SHARE_DELETE, false},
      {"shared for reading, POSIX rename offered", FILE_SHARE_READ, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(catalogue, "earlier\n");
    const HANDLE held =
        CreateFileW(catalogue.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HeldCatalogue calls;
    calls.posix = c.posix;
    SystemFileSystem file_system(calls);
    EXPECT_THAT([&] { file_system.CreateReplacement(fs::path(catalogue).string()); },
                ThrowsMessage<Failure>(open));
    EXPECT_EQ(std::accumulate(calls.waits.begin(), calls.waits.end(), 0ms), 2000ms);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1) << "a file was made";
    CloseHandle(held);
    EXPECT_EQ(ReadWholeFile(catalogue), "earlier\n");
  }
}

// With POSIX semantics a holder that shares deletion keeps the earlier file
// and the name gets the new one, so it is no reason to refuse the run. Wine
// has no such rename: it is played here by the holder letting go.
class PosixRenameWithAHolder final : public NotedWaits {
 public:
  HANDLE held = INVALID_HANDLE_VALUE;
  bool OffersPosixRename(const std::wstring&) override { return true; }
  bool RenameOver(const std::wstring& from, const std::wstring& to) override {
    CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
    return FileSystemCalls::Move(from, to);
  }
};

TEST_F(WindowsFileSystemTest, AHolderThatSharesDeletionIsNoBarToAPosixRename) {
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  WriteWholeFile(catalogue, "earlier\n");
  PosixRenameWithAHolder calls;
  calls.held = CreateFileW(catalogue.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(calls.held, INVALID_HANDLE_VALUE);
  SystemFileSystem file_system(calls);
  Replace(file_system, catalogue, "new\n");
  EXPECT_EQ(calls.held, INVALID_HANDLE_VALUE) << "the POSIX rename was not tried";
  EXPECT_EQ(ReadWholeFile(catalogue), "new\n");
  EXPECT_EQ(calls.waits, std::vector<std::chrono::milliseconds>{});
}

// Renames answered from a script, one answer per call, each ERROR_SUCCESS
// (made, by the disk's own move) or the error it is refused with; the
// calls and the waits between them are noted in order.
class ScriptedRenames final : public FileSystemCalls {
 public:
  std::deque<DWORD> posix, moves;
  std::vector<std::string> steps;
  bool RenameOver(const std::wstring& from, const std::wstring& to) override {
    steps.push_back("POSIX rename");
    return Answer(posix, from, to);
  }
  bool Move(const std::wstring& from, const std::wstring& to) override {
    steps.push_back("move");
    return Answer(moves, from, to);
  }
  void Pause(std::chrono::milliseconds wait) override {
    steps.push_back("wait " + std::to_string(wait.count()) + " ms");
  }

 private:
  bool Answer(std::deque<DWORD>& answers, const std::wstring& from, const std::wstring& to) {
    EXPECT_FALSE(answers.empty()) << "called once too often";
    const DWORD answer = answers.empty() ? ERROR_INVALID_FUNCTION : answers.front();
    if (!answers.empty() && answers.size() > 1) answers.pop_front();
    if (answer == ERROR_SUCCESS) return FileSystemCalls::Move(from, to);
    SetLastError(answer);
    return false;
  }
};

// The POSIX rename where the system offers it; the move every Windows has
// where it is not there or refused; and a refusal that another program's
// handle can cause, retried until it passes.
TEST_F(WindowsFileSystemTest, TheCatalogueIsPutInPlaceWithPosixSemanticsOrByAMove) {
  const struct {
    const char* name;
    std::deque<DWORD> posix, moves;
    std::vector<std::string> steps;
  } cases[] = {
      {"POSIX rename offered", {ERROR_SUCCESS}, {}, {"POSIX rename"}},
      {"not there (before Windows 10 1809)",
       {ERROR_INVALID_PARAMETER},
       {ERROR_SUCCESS},
       {"POSIX rename", "move"}},
      {"refused by the file system (FAT)",
       {ERROR_NOT_SUPPORTED},
       {ERROR_SUCCESS},
       {"POSIX rename", "move"}},
      {"a sharing violation that clears on the second try",
       {ERROR_SHARING_VIOLATION, ERROR_SUCCESS},
       {ERROR_SHARING_VIOLATION},
       {"POSIX rename", "move", "wait 10 ms", "POSIX rename"}},
      {"a POSIX rename denied where the move is not",
       {ERROR_ACCESS_DENIED},
       {ERROR_SUCCESS},
       {"POSIX rename", "move"}},
      {"no POSIX rename, and the move denied access once",
       {ERROR_INVALID_PARAMETER},
       {ERROR_ACCESS_DENIED, ERROR_SUCCESS},
       {"POSIX rename", "move", "wait 10 ms", "move"}},
  };
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(catalogue, "earlier\n");
    ScriptedRenames calls;
    calls.posix = c.posix;
    calls.moves = c.moves;
    SystemFileSystem file_system(calls);
    Replace(file_system, catalogue, "new\n");
    EXPECT_EQ(calls.steps, c.steps);
    EXPECT_EQ(ReadWholeFile(catalogue), "new\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);
  }
}

// A refusal that never clears: retried with growing waits for about 2 s,
// then the run ends naming the cause, the earlier catalogue as it was and
// nothing left beside it. One no retry can change ends it at once.
TEST_F(WindowsFileSystemTest, ARefusalThatNeverClearsEndsTheRunWithItsCause) {
  const std::string shown = Shown("Quenbrastile.ssc");
  const struct {
    const char* name;
    DWORD posix, move;
    DWORD marks;  // the earlier catalogue's
    bool retried;
    std::string message;
  } cases[] = {
      {"a sharing violation", ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, 0, true,
       shown + " is open in another program; close it there and run again"},
      // The run may delete the catalogue, so only a holder can deny it: one
      // that no share mode shows, opened for the attributes alone.
      {"access denied", ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED, 0, true,
       shown + " is open in another program; close it there and run again"},
      // Its mark, lifted for the rename, is no reason of the denial.
      {"access denied to a read-only catalogue", ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED,
       FILE_ATTRIBUTE_READONLY, true,
       shown + " is open in another program; close it there and run again"},
      {"a full disk", ERROR_INVALID_PARAMETER, ERROR_DISK_FULL, 0, false,
       "cannot replace " + shown + ": " + SystemErrorText(ERROR_DISK_FULL)},
  };
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteWholeFile(catalogue, "earlier\n");
    if (c.marks != 0) {
      ASSERT_TRUE(SetFileAttributesW(catalogue.c_str(), c.marks));
    }
    ScriptedRenames calls;
    calls.posix = {c.posix};
    calls.moves = {c.move};
    SystemFileSystem file_system(calls);
    EXPECT_THAT([&] { Replace(file_system, catalogue, "new\n"); },
                ThrowsMessage<Failure>(c.message));
    std::vector<std::string> waits;
    std::copy_if(calls.steps.begin(), calls.steps.end(), std::back_inserter(waits),
                 [](const std::string& step) { return step.starts_with("wait"); });
    if (c.retried) {
      EXPECT_EQ(waits, (std::vector<std::string>{"wait 10 ms", "wait 20 ms", "wait 40 ms",
                                                 "wait 80 ms", "wait 160 ms", "wait 320 ms",
                                                 "wait 640 ms", "wait 730 ms"}));
    } else {
      EXPECT_EQ(calls.steps, (std::vector<std::string>{"POSIX rename", "move"}));
    }
    EXPECT_EQ(ReadWholeFile(catalogue), "earlier\n");
    EXPECT_EQ(GetFileAttributesW(catalogue.c_str()) & FILE_ATTRIBUTE_READONLY, c.marks);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);
  }
  SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}

// A program that opens the catalogue while it is written, sharing it with no
// one, and never lets go: the run ends at the rename in the same words.
class OpenedBeforeTheMove final : public NotedWaits {
 public:
  HANDLE held = INVALID_HANDLE_VALUE;
  bool RenameOver(const std::wstring& from, const std::wstring& to) override {
    Hold(to);
    return FileSystemCalls::RenameOver(from, to);
  }
  bool Move(const std::wstring& from, const std::wstring& to) override {
    Hold(to);
    return FileSystemCalls::Move(from, to);
  }

 private:
  void Hold(const std::wstring& path) {
    if (held != INVALID_HANDLE_VALUE) return;
    held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE);
  }
};

TEST_F(WindowsFileSystemTest, ACatalogueOpenedWhileItIsWrittenIsToldSoAndKept) {
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  WriteWholeFile(catalogue, "earlier\n");
  OpenedBeforeTheMove opener;
  SystemFileSystem file_system(opener);
  EXPECT_THAT([&] { Replace(file_system, catalogue, "new\n"); },
              ThrowsMessage<Failure>(Shown("Quenbrastile.ssc") +
                                     " is open in another program; close it there and run again"));
  CloseHandle(opener.held);
  EXPECT_EQ(std::accumulate(opener.waits.begin(), opener.waits.end(), 0ms), 2000ms);
  EXPECT_EQ(ReadWholeFile(catalogue), "earlier\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);
}

// What the replacement asks of the disk, in order.
class RecordedSteps final : public FileSystemCalls {
 public:
  std::vector<std::string> steps;
  bool Flush(HANDLE file) override {
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    steps.push_back("flush of " + std::to_string(size.QuadPart) + " bytes");
    return FileSystemCalls::Flush(file);
  }
  bool RenameOver(const std::wstring& from, const std::wstring& to) override {
    return Noted(FileSystemCalls::RenameOver(from, to));
  }
  bool Move(const std::wstring& from, const std::wstring& to) override {
    return Noted(FileSystemCalls::Move(from, to));
  }

 private:
  bool Noted(bool put) {
    if (put) steps.push_back("put in place");
    return put;
  }
};

TEST_F(WindowsFileSystemTest, TheWholeFileIsFlushedToTheDiskBeforeTheMove) {
  RecordedSteps recorded;
  SystemFileSystem file_system(recorded);
  Replace(file_system, Path("Quenbrastile.ssc"), "new\n");
  EXPECT_EQ(recorded.steps, (std::vector<std::string>{"flush of 4 bytes", "put in place"}));
}

TEST(LongPathForm, OnlyANameThatWouldPassMaxPathTakesTheLongForm) {
  const std::wstring folder = L"C:\\" + std::wstring(240, L'f');  // 243 characters
  const struct {
    const char* name;
    std::wstring path;
    std::size_t addition;
    std::wstring form;
  } cases[] = {
      {"short", L"C:\\x\\Quenbrastile.ssc", 8, L"C:\\x\\Quenbrastile.ssc"},
      // 243 + 17: the catalogue's name would just pass, and the temporary name with it.
      {"its own name passes", folder + L"\\Quenbrastile.ssc", 0,
       L"\\\\?\\" + folder + L"\\Quenbrastile.ssc"},
      {"only the temporary name would pass", folder.substr(0, 236) + L"\\Quenbrastile.ssc", 8,
       L"\\\\?\\" + folder.substr(0, 236) + L"\\Quenbrastile.ssc"},
      {"one shorter fits with it", folder.substr(0, 233) + L"\\Quenbrastile.ssc", 8,
       folder.substr(0, 233) + L"\\Quenbrastile.ssc"},
      {"a share", L"\\\\server\\" + folder.substr(3) + L"\\Quenbrastile.ssc", 8,
       L"\\\\?\\UNC\\server\\" + folder.substr(3) + L"\\Quenbrastile.ssc"},
      {"already long", L"\\\\?\\" + folder + L"\\Quenbrastile.ssc", 8,
       L"\\\\?\\" + folder + L"\\Quenbrastile.ssc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LongPathForm(c.path, c.addition), c.form);
  }
}

TEST(FolderShown, ABareNameHasItsFolderNamedInFull) {
  const struct {
    const char* shown;
    std::wstring path;
    std::string folder;
  } cases[] = {
      {"Quenbrastile.ssc", L"C:\\Users\\me\\Desktop\\Quenbrastile.ssc", "C:\\Users\\me\\Desktop"},
      {"Quenbrastile.ssc", L"\\\\?\\C:\\deep\\Quenbrastile.ssc", "C:\\deep"},
      {"Quenbrastile.ssc", L"\\\\?\\UNC\\server\\share\\Quenbrastile.ssc", "\\\\server\\share"},
      {"sub\\x.ssc", L"C:\\Users\\me\\sub\\x.ssc", "sub"},
      {"..\\ro/x.ssc", L"C:\\Users\\ro\\x.ssc", "..\\ro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(FolderShown(c.shown, c.path), c.folder);
  }
}

}  // namespace
}  // namespace quenbrastile::platform
