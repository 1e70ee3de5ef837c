#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "platform/system.h"
#include "testing/system_words.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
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
    try {
      file_system_.CreateReplacement(c.name);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()).rfind(c.message_start, 0), 0u) << failure.what();
    }
  }
  EXPECT_EQ(Entries(), 1u) << "something was left behind";
}

}  // namespace
}  // namespace quenbrastile::platform
