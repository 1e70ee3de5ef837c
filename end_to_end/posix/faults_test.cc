// Faults only POSIX systems can stage, run against the built program: limits,
// a full disk, folders that refuse, closed descriptors and links.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(PosixEndToEndTest, FailuresLeaveTheEarlierCatalogueAndNothingElse) {
  const std::string answers = "1000\n9000\n10000\n";
  const struct {
    const char* name;
    Launch launch;
    std::string message;  // the one line on standard error
  } faults[] = {
      {"file-size limit",
       {.input = answers, .file_size_limit = 100000},
       "quenbrastile: cannot write Quenbrastile.ssc: File too large\n"},
      {"standard output closed",
       {.input = answers, .close_standard_output = true},
       "quenbrastile: cannot write to standard output: Bad file descriptor\n"},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    PutEarlierCatalogue();
    const Outcome outcome = RunProgram(dir_.path(), fault.launch);
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, fault.message);
    ExpectOnlyTheEarlierCatalogue();
  }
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
  EXPECT_EQ(ReadWholeFile(small / "Quenbrastile.ssc"), kEarlierCatalogue);
  EXPECT_EQ(std::distance(fs::directory_iterator(small), {}), 1);
  umount(small.c_str());
}

TEST_F(PosixEndToEndTest, ARemovedWorkingDirectoryIsReported) {
  const Outcome outcome =
      RunProgram(dir_.path(), Launch{.input = "10\n9000\n10000\n", .remove_directory_first = true});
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
        c.directory, Launch{.program = program, .input = "5\n9000\n10000\n", .without_root = true});
    if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
    if (outcome.ending == Exited(kCannotReachProgram)) {
      fs::permissions(refusing, fs::perms::owner_all);
      GTEST_SKIP() << "nobody cannot reach " << program
                   << ": a folder above it is closed to other users";
    }
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, c.message);
  }
  EXPECT_EQ(ReadWholeFile(refusing / "target.ssc"), kEarlierCatalogue);
  EXPECT_EQ(std::distance(fs::directory_iterator(refusing), {}), 1);
  fs::permissions(refusing, fs::perms::owner_all);  // so that it can be cleared away
}

TEST_F(PosixEndToEndTest, StandardOutputWithNoReaderIsReported) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // nobody reads the prompts
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    if (chdir(dir_.path().c_str()) != 0) _exit(120);
    execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  EXPECT_EQ(WaitForExit(pid), Exited(1));
  EXPECT_TRUE(DirectoryEntries().empty());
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

}  // namespace
}  // namespace quenbrastile::testing
