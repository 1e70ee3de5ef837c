#include "platform/windows/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// Moves as Windows makes them, where Wine is more lenient: a read-only file
// is never replaced. `refusal`, when set, fails every move with that error.
class WindowsMoves final : public FileSystemCalls {
 public:
  DWORD refusal = ERROR_SUCCESS;
  bool Move(const std::wstring& from, const std::wstring& to) override {
    const DWORD there = GetFileAttributesW(to.c_str());
    if (refusal != ERROR_SUCCESS ||
        (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_READONLY))) {
      SetLastError(refusal != ERROR_SUCCESS ? refusal : ERROR_ACCESS_DENIED);
      return false;
    }
    return FileSystemCalls::Move(from, to);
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

// Another program holds the catalogue open, sharing it with no one (as many
// do): the run is refused before anything is written, or, where the program
// opened it only while the catalogue was written, at the move, in the same words.
class OpenedBeforeTheMove final : public FileSystemCalls {
 public:
  HANDLE held = INVALID_HANDLE_VALUE;
  bool Move(const std::wstring& from, const std::wstring& to) override {
    held = CreateFileW(to.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE);
    return FileSystemCalls::Move(from, to);
  }
};

TEST_F(WindowsFileSystemTest, ACatalogueOpenElsewhereIsToldSoAndKept) {
  const std::wstring catalogue = Path("Quenbrastile.ssc");
  const std::string open =
      Shown("Quenbrastile.ssc") + " is open in another program; close it there and run again";
  WriteWholeFile(catalogue, "earlier\n");
  {
    const HANDLE held = CreateFileW(catalogue.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SystemFileSystem file_system;
    EXPECT_THAT([&] { file_system.CreateReplacement(fs::path(catalogue).string()); },
                ThrowsMessage<Failure>(open));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1) << "a file was made";
    CloseHandle(held);
  }
  {
    OpenedBeforeTheMove opener;
    SystemFileSystem file_system(opener);
    EXPECT_THAT([&] { Replace(file_system, catalogue, "new\n"); }, ThrowsMessage<Failure>(open));
    CloseHandle(opener.held);
    EXPECT_EQ(ReadWholeFile(catalogue), "earlier\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1);
  }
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
  bool Move(const std::wstring& from, const std::wstring& to) override {
    steps.push_back("move");
    return FileSystemCalls::Move(from, to);
  }
};

TEST_F(WindowsFileSystemTest, TheWholeFileIsFlushedToTheDiskBeforeTheMove) {
  RecordedSteps recorded;
  SystemFileSystem file_system(recorded);
  Replace(file_system, Path("Quenbrastile.ssc"), "new\n");
  EXPECT_EQ(recorded.steps, (std::vector<std::string>{"flush of 4 bytes", "move"}));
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
