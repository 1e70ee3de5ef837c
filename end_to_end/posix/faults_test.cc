// Faults only POSIX systems can stage, run against the built program: limits,
// a full disk, folders that refuse, closed descriptors and links.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A fault staged in the child before the exec, and the one line it must give.
struct Fault {
  const char* name;
  std::function<int()> stage;
  std::string message;  // the one line on standard error
  friend void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }
};

class AFault : public PosixEndToEndTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(AFault, LeavesTheEarlierCatalogueAndNothingElse) {
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.input = "1000\n9000\n10000\n", .before_exec = GetParam().stage});
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err, GetParam().message);
  ExpectOnlyTheEarlierCatalogue();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AFault,
    ::testing::Values(
        Fault{"FileSizeLimit", LimitFileSize(100000),
              "quenbrastile: cannot write Quenbrastile.ssc: File too large\n"},
        Fault{"StandardOutputClosed", CloseStream(STDOUT_FILENO),
              "quenbrastile: cannot write to standard output: Bad file descriptor\n"},
        // Nobody reads the prompts: the broken pipe is a failure told, not a death by SIGPIPE.
        Fault{"StandardOutputWithNoReader", NoReaderOnStandardOutput(),
              "quenbrastile: cannot write to standard output: Broken pipe\n"},
        // A closed input is an input that ends, not a hang nor a read of
        // whatever the program opens next.
        Fault{"StandardInputClosed", CloseStream(STDIN_FILENO),
              "quenbrastile: input ended before an answer was given; no catalogue written\n"}),
    RowName());

// With standard error closed at the start, nobody hears of a failure but
// the status; the run goes as it would, and the catalogue holds nothing
// but its entries.
TEST_F(PosixEndToEndTest, AClosedStandardErrorLeavesTheCatalogueClean) {
  const Outcome written = RunProgram(
      dir_.path(), Launch{.input = "50\n9000\n10000\n", .before_exec = CloseStream(STDERR_FILENO)});
  EXPECT_EQ(written.ending, Exited(0));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 50, 9000, 10000), "");

  PutEarlierCatalogue();
  const Outcome failed =
      RunProgram(dir_.path(), Launch{.input = "50\n9000\n10000\n", .before_exec = [] {
                                       const int closed = CloseStream(STDERR_FILENO)();
                                       return closed != 0 ? closed : LimitFileSize(1000)();
                                     }});
  EXPECT_EQ(failed.ending, Exited(1));
  ExpectOnlyTheEarlierCatalogue();
}

// Input closed while output is a terminal: the answers cannot be typed, so
// the prompts are plain lines, not the prompt screen, and the run ends.
TEST_F(PosixEndToEndTest, AClosedStandardInputAtATerminalIsTheEndOfInput) {
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.terminal = Terminal{}, .before_exec = CloseStream(STDIN_FILENO)});
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_THAT(outcome.out, StartsWith(kFirstPrompt));
  EXPECT_THAT(outcome.out, HasSubstr("quenbrastile: input ended before an answer was given"));
  EXPECT_THAT(outcome.out, Not(HasSubstr("\x1b"))) << "the prompt screen came on";
  EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(PosixEndToEndTest, AFullDiskIsReported) {
  // A 1 MiB file system of its own, which 10,000 entries (4 MB) overflow.
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  WriteWholeFile(small / "Quenbrastile.ssc", kEarlierCatalogue);
  const Outcome outcome = RunProgram(small, "10000\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err, "quenbrastile: cannot write Quenbrastile.ssc: No space left on device\n");
  EXPECT_TRUE(HoldsTheEarlierCatalogue(small / "Quenbrastile.ssc"));
  EXPECT_EQ(std::distance(fs::directory_iterator(small), {}), 1);
  umount(small.c_str());
}

TEST_F(PosixEndToEndTest, ARemovedWorkingDirectoryIsReported) {
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.input = "10\n9000\n10000\n", .before_exec = RemoveTheFolderFirst()});
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err,
            "quenbrastile: cannot create a new file in the current folder for Quenbrastile.ssc: "
            "No such file or directory\n");
  EXPECT_TRUE(DirectoryEntries().empty());
}

// The file named may be writable while its folder takes no new file: the
// message names the folder, and the paths as the user would write them.
TEST_F(PosixEndToEndTest, AFolderThatTakesNoNewFileIsNamed) {
  const fs::path work = dir_ / "work", refusing = dir_ / "ro2";
  fs::create_directory(work);
  fs::create_directory(refusing);
  WriteWholeFile(refusing / "target.ssc", kEarlierCatalogue);
  fs::permissions(refusing / "target.ssc", static_cast<fs::perms>(0666));  // writable by anyone
  fs::create_symlink("../ro2/target.ssc", work / "Quenbrastile.ssc");
  const struct {
    const char* name;
    fs::path directory;
    std::string message;
  } cases[] = {
      {"a linked catalogue's folder", work,
       "quenbrastile: cannot create a new file in folder ../ro2 for ../ro2/target.ssc: "
       "Permission denied\n"},
      {"the current folder", refusing,
       "quenbrastile: cannot create a new file in the current folder for Quenbrastile.ssc: "
       "Permission denied\n"},
  };
  // The build may lie in a folder only its owner can enter (a clone in a
  // private home): nobody runs a copy in the test's own folder.
  const fs::path program = dir_ / "bin" / "quenbrastile";
  fs::create_directory(dir_ / "bin");
  fs::copy_file(QUENBRASTILE_BINARY, program);
  fs::permissions(refusing,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunProgram(
        c.directory,
        Launch{.program = program, .input = "5\n9000\n10000\n", .before_exec = WithoutRoot()});
    if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
    if (outcome.ending == Exited(kCannotReachProgram)) {
      fs::permissions(refusing, fs::perms::owner_all);
      GTEST_SKIP() << "nobody cannot reach " << program
                   << ": a folder above it is closed to other users";
    }
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, c.message);
  }
  EXPECT_TRUE(HoldsTheEarlierCatalogue(refusing / "target.ssc"));
  EXPECT_EQ(std::distance(fs::directory_iterator(refusing), {}), 1);
  fs::permissions(refusing, fs::perms::owner_all);  // so that it can be cleared away
}

TEST_F(PosixEndToEndTest, ALinkedCatalogueIsReplacedAtItsTargetKeepingItsMode) {
  fs::create_directory(dir_ / "addon");
  const fs::path target = dir_ / "addon" / "ring.ssc";
  WriteWholeFile(target, kEarlierCatalogue);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("addon/ring.ssc", Catalogue());

  const Outcome outcome = RunProgram(dir_.path(), Launch{.input = "5\n9000\n10000\n"});
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_TRUE(fs::is_symlink(Catalogue()));
  EXPECT_EQ(fs::read_symlink(Catalogue()), "addon/ring.ssc");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(target), 5, 9000, 10000), "");
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "addon"), {}), 1);
}

// In a shared folder (sticky, writable by all, as /tmp is) anyone may plant
// a link: one that is neither the runner's nor the folder owner's is not
// followed, at whichever link of a chain it stands; everywhere else a link
// is followed whoever made it.
TEST_F(PosixEndToEndTest, ALinkPlantedInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links and folders to other users needs root";
  constexpr uid_t kRunner = 0, kNobody = 65534, kFolderOwner = 1000;
  const struct {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool through_a_link_of_the_runners;  // reached from an ordinary folder
    bool followed;
  } cases[] = {
      {"another user's link in a shared folder", 01777, kRunner, kNobody, false, false},
      {"the runner's own link in a shared folder", 01777, kRunner, kRunner, false, true},
      {"the folder owner's link in a shared folder", 01777, kFolderOwner, kFolderOwner, false,
       true},
      {"a third user's link in another's shared folder", 01777, kFolderOwner, kNobody, false,
       false},
      {"another user's link in an ordinary folder", 0755, kRunner, kNobody, false, true},
      {"another user's link in a shared folder, down a chain", 01777, kRunner, kNobody, true,
       false},
  };
  const fs::path elsewhere = dir_ / "elsewhere", target = elsewhere / "target.ssc";
  fs::create_directory(elsewhere);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "folder", work = dir_ / "work";
    fs::remove_all(folder);
    fs::remove_all(work);
    fs::create_directory(folder);
    fs::create_directory(work);
    WriteWholeFile(target, kEarlierCatalogue);
    fs::create_symlink("../elsewhere/target.ssc", folder / "Quenbrastile.ssc");
    ASSERT_EQ(lchown((folder / "Quenbrastile.ssc").c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    fs::path run_in = folder;
    std::string link = "Quenbrastile.ssc";
    if (c.through_a_link_of_the_runners) {
      fs::create_symlink("../folder/Quenbrastile.ssc", work / "Quenbrastile.ssc");
      run_in = work;
      link = "../folder/Quenbrastile.ssc";
    }

    const Outcome outcome = RunProgram(run_in, "5\n9000\n10000\n");
    if (c.followed) {
      EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
      EXPECT_EQ(CatalogueMisfit(ReadWholeFile(target), 5, 9000, 10000), "");
    } else {
      EXPECT_EQ(outcome.ending, Exited(1));
      EXPECT_EQ(outcome.err, "quenbrastile: cannot replace " + link +
                                 ": a link in a shared folder that is neither yours nor the "
                                 "folder owner's; not followed\n");
      EXPECT_TRUE(HoldsTheEarlierCatalogue(target));
    }
    EXPECT_TRUE(fs::is_symlink(folder / "Quenbrastile.ssc"));
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"Quenbrastile.ssc"});
    EXPECT_EQ(EntriesOf(elsewhere), std::vector<std::string>{"target.ssc"});
  }
}

}  // namespace
}  // namespace quenbrastile::testing
