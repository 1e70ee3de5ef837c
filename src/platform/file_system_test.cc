#include "platform/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/replacement.h"
#include "testing/system_words.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
using testing::WriteWholeFile;

class FileSystemTest : public ::testing::Test {
 protected:
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
  }
  std::string Name(const char* name) const { return (dir_ / name).string(); }

  testing::TemporaryDirectory dir_;
  SystemFileSystem file_system_;
};

TEST_F(FileSystemTest, ReplacesOnlyOnCommitAndLeavesNoTemporaryFile) {
  const std::string target = Name("Quenbrastile.ssc");
  WriteWholeFile(target, "earlier\n");
  {
    auto file = file_system_.CreateReplacement(target);
    file->Write("new content\n");
    EXPECT_EQ(ReadWholeFile(target), "earlier\n") << "replaced before commit";
    file->Commit();
  }
  EXPECT_EQ(ReadWholeFile(target), "new content\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileSystemTest, CreatesAFileThatWasNotThere) {
  const std::string target = Name("Quenbrastile.ssc");
  auto file = file_system_.CreateReplacement(target);
  file->Write("a\n");
  file->Write("");
  file->Write("b\n");
  file->Commit();
  EXPECT_EQ(ReadWholeFile(target), "a\nb\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileSystemTest, AnAbandonedFileLeavesTheEarlierOneUntouched) {
  const std::string target = Name("Quenbrastile.ssc");
  WriteWholeFile(target, "earlier\n");
  {
    auto file = file_system_.CreateReplacement(target);
    file->Write("half");
  }
  EXPECT_EQ(ReadWholeFile(target), "earlier\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileSystemTest, ADirectoryOrAMissingFolderFailsBeforeAnythingIsWritten) {
  fs::create_directory(dir_ / "directory.ssc");
  const struct {
    std::string name;
    std::string message_start;
  } cases[] = {
      {Name("directory.ssc"),
       "cannot replace " + Name("directory.ssc") + ": " + testing::kIsAFolder},
      {Name("missing/x.ssc"), "cannot create a new file in folder " + Name("missing") + " for " +
                                  Name("missing/x.ssc") + ": "},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { file_system_.CreateReplacement(c.name); },
                ThrowsMessage<Failure>(StartsWith(c.message_start)));
  }
  EXPECT_EQ(Entries(), 1u) << "something was left behind";
}

// The lock is held from the new file's making to its end, however it ends:
// a second run meanwhile changes nothing, one after it goes through, and
// nothing is left beside the catalogue (a lock file neither, where the
// system makes one).
TEST_F(FileSystemTest, ASecondRunEndsAtOnceWhileTheFirstHoldsTheLock) {
  const std::string target = Name("Quenbrastile.ssc");
  for (const bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "first committed" : "first given up");
    WriteWholeFile(target, "earlier\n");
    SystemFileSystem first_runs(TextCharacters::kAscii, OtherRun::kRefuse),
        second_runs(TextCharacters::kAscii, OtherRun::kRefuse);
    auto first = first_runs.CreateReplacement(target);
    first->Write("first\n");
    EXPECT_THAT([&] { second_runs.CreateReplacement(target); },
                ThrowsMessage<Failure>("cannot replace " + target +
                                       ": another run is writing the same catalogue; run again "
                                       "once it has finished"));
    EXPECT_EQ(ReadWholeFile(target), "earlier\n");
    if (committed) first->Commit();
    first.reset();
    EXPECT_EQ(ReadWholeFile(target), committed ? "first\n" : "earlier\n");
    auto second = second_runs.CreateReplacement(target);
    second->Write("second\n");
    second->Commit();
    EXPECT_EQ(ReadWholeFile(target), "second\n");
    EXPECT_EQ(Entries(), 1u) << "something was left beside the catalogue";
  }
}

// The closing line names the catalogue in full, however the folder was
// given: the current one, a full path, or one with a detour on the way.
TEST_F(FileSystemTest, NamesTheCatalogueInFullFromTheFolderItWasGiven) {
  fs::create_directory(dir_ / "sub");
  const fs::path in_full = fs::canonical(dir_.path()) / "Quenbrastile.ssc";
  const struct {
    std::string folder;
    fs::path expected;
  } cases[] = {
      {"", fs::current_path() / "Quenbrastile.ssc"},
      {dir_.path().string(), in_full},
      {(dir_.path() / "sub" / "..").string(), in_full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    SystemFileSystem file_system(TextCharacters::kAscii, OtherRun::kRefuse, c.folder);
    EXPECT_EQ(file_system.FullPathOf("Quenbrastile.ssc"), c.expected.string());
  }
}

std::string Hidden(std::string name) { return name.insert(0, 1, '.'); }

TEST(TemporaryNameTest, IsHiddenAndCutShortOnlyToFitTheFoldersLimit) {
  const std::string long_name(250, 'a');
  // "\xc3\xa9" is one character: a cut may not fall between its bytes.
  std::string accented = std::string(246, 'b');
  for (int i = 0; i < 5; ++i) accented += "\xc3\xa9";
  const struct {
    const char* name;
    std::string file_name;
    std::size_t limit;
    std::string kept;  // what precedes the dot and the random part
  } cases[] = {
      {"no limit", long_name, std::size_t(-1), Hidden(long_name)},
      {"fits", "Quenbrastile.ssc", 255, ".Quenbrastile.ssc"},
      {"fits exactly", std::string(247, 'a'), 255, Hidden(std::string(247, 'a'))},
      {"too long", long_name, 255, Hidden(std::string(247, 'a'))},
      {"cut before a whole character", accented, 255, Hidden(std::string(246, 'b'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = TemporaryName<char>(c.file_name, 0x12345678, c.limit);
    ASSERT_EQ(name.size(), c.kept.size() + 7);
    EXPECT_EQ(name.substr(0, c.kept.size()), c.kept);
    EXPECT_EQ(name[c.kept.size()], '.');
    EXPECT_LE(name.size(), c.limit);
  }
}

TEST(TemporaryNameTest, ACutNeverSplitsAUtf16Pair) {
  // U+1F600 as a pair, placed so that the limit falls between its halves.
  std::wstring file_name(246, L'a');
  file_name += L"\xD83D\xDE00";
  file_name += L"tail";
  const std::wstring name = TemporaryName<wchar_t>(file_name, 7, 255);
  EXPECT_EQ(name.substr(0, 247), L"." + std::wstring(246, L'a'));
  EXPECT_EQ(name[247], L'.');
}

TEST(TakeTemporaryNameTest, EndsAtTheFirstNameTakenOrRefusalOrAfterEveryNameIsInUse) {
  const struct {
    const char* name;
    int taken_at;  // the offer taken, or 0 for none
    bool in_use;   // what a refused offer says
    bool taken;
    int offers;
  } cases[] = {
      {"first name taken", 1, true, true, 1},
      {"names in use passed over", 3, true, true, 3},
      {"another refusal ends it", 3, false, false, 1},
      {"every name in use", 0, true, false, kTemporaryNameAttempts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> offered;
    const bool taken = TakeTemporaryName<char>(
        "Quenbrastile.ssc",
        [&](std::string name) {
          offered.push_back(std::move(name));
          return static_cast<int>(offered.size()) == c.taken_at;
        },
        [&] { return c.in_use; }, 30);
    EXPECT_EQ(taken, c.taken);
    ASSERT_EQ(static_cast<int>(offered.size()), c.offers);
    for (const std::string& name : offered) {
      EXPECT_THAT(name, StartsWith(".Quenbrastile.ssc."));
      EXPECT_LE(name.size(), 30u) << "the limit was not passed on";
    }
  }
}

// Paths as a test declares them, each a kind and, for a link, where it leads.
struct Declared {
  PathKind kind;
  std::string target;
};

std::string FollowDeclared(const std::map<std::string, Declared>& paths, const std::string& name,
                           int* follows = nullptr) {
  return FollowLinks(
      name, name,
      [&](const std::string& path) {
        const auto found = paths.find(path);
        return found == paths.end() ? PathKind::kNothing : found->second.kind;
      },
      [&](const std::string& path) {
        if (follows) ++*follows;
        return paths.at(path).target;
      },
      [](const std::string& path) { return "<" + path + ">"; });
}

// A chain of `links` links from "0" that ends at the file "end".
std::map<std::string, Declared> Chain(int links) {
  std::map<std::string, Declared> paths;
  for (int i = 0; i < links; ++i) {
    paths[std::to_string(i)] = {PathKind::kLink, i + 1 == links ? "end" : std::to_string(i + 1)};
  }
  paths["end"] = {PathKind::kFile, ""};
  return paths;
}

TEST(FollowLinksTest, EndsAtAFileOrAtNothingAndRefusesWhatCannotBeReplaced) {
  const std::map<std::string, Declared> paths = {
      {"file", {PathKind::kFile, ""}},          {"to file", {PathKind::kLink, "file"}},
      {"to nothing", {PathKind::kLink, "new"}}, {"to folder", {PathKind::kLink, "folder"}},
      {"folder", {PathKind::kDirectory, ""}},   {"to fifo", {PathKind::kLink, "fifo"}},
      {"fifo", {PathKind::kSpecial, ""}},       {"loop", {PathKind::kLink, "loop"}},
  };
  const struct {
    const char* name;
    std::string ends_at;  // "" where it fails
    std::string message;
  } cases[] = {
      {"file", "file", ""},
      {"new", "new", ""},
      {"to file", "file", ""},
      {"to nothing", "new", ""},
      {"to folder", "", "cannot replace <folder>: Is a directory"},
      {"to fifo", "", "cannot replace <fifo>: not a regular file"},
      {"loop", "", "cannot replace loop: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ends_at.empty()) {
      EXPECT_THAT([&] { FollowDeclared(paths, c.name); }, ThrowsMessage<Failure>(c.message));
    } else {
      std::string ends_at;
      EXPECT_NO_THROW(ends_at = FollowDeclared(paths, c.name));
      EXPECT_EQ(ends_at, c.ends_at);
    }
  }
}

TEST(FollowLinksTest, FollowsAsManyLinksAsTheKernelWouldAndNoMore) {
  int follows = 0;
  EXPECT_EQ(FollowDeclared(Chain(kMostLinkHops), "0", &follows), "end");
  EXPECT_EQ(follows, kMostLinkHops);
  EXPECT_THAT([] { FollowDeclared(Chain(kMostLinkHops + 1), "0"); },
              ThrowsMessage<Failure>("cannot replace 0: Too many levels of symbolic links"));
}

}  // namespace
}  // namespace quenbrastile::platform
