// Faults only POSIX systems can stage, run against the built program: limits,
// a full disk, folders that refuse, closed descriptors and links.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
              "quenbrastile: input ended with no answer to \"Number of asteroids\"; "
              "no catalogue written\n"}),
    RowName());

// Answers typed at a terminal that is not the session's, with both output
// streams files: the questions, and so the closing line, go to standard
// output. Where the closing line cannot be written there, the catalogue is
// in place all the same: a warning says so and the run ends with 0.
TEST_F(PosixEndToEndTest, AClosingLineThatCannotBeWrittenIsAWarning) {
  // Wrong answers first, so that the questions outgrow the warning, which
  // the file size limit holds to the same bytes.
  const std::string typed = "x\nx\nx\n0\n9000\n10000\n";
  const auto run = [&](std::vector<std::function<int()>> hooks) {
    Running running(dir_.path(), Launch{.terminal = Terminal{.role = Terminal::Role::kStreamsOnly},
                                        .before_exec = Hooks(std::move(hooks))});
    EXPECT_TRUE(running.Type(typed));
    return running.End();
  };
  const std::vector<std::function<int()>> staged = {InASessionOfItsOwn(),
                                                    StreamToFile(STDOUT_FILENO, "out.txt"),
                                                    StreamToFile(STDERR_FILENO, "err.txt")};
  const std::string line = ClosingLine(0, dir_.path()) + "\n";

  ASSERT_EQ(run(staged).ending, Exited(0));
  const std::string written = ReadWholeFile(dir_.path() / "out.txt");
  ASSERT_THAT(written, StartsWith(kFirstPrompt));
  ASSERT_TRUE(written.ends_with(line)) << written;
  EXPECT_EQ(ReadWholeFile(dir_.path() / "err.txt"), "");
  const std::string questions = written.substr(0, written.size() - line.size());

  std::vector<std::function<int()>> limited = staged;
  limited.push_back(LimitFileSize(questions.size()));
  const std::string warning = "quenbrastile: warning: cannot write to standard output: " +
                              std::string(std::strerror(EFBIG)) + "; " +
                              fs::canonical(dir_.path()).string() +
                              "/Quenbrastile.ssc is in place\n";
  ASSERT_LE(warning.size(), questions.size()) << "the limit would refuse the warning too";
  EXPECT_EQ(run(limited).ending, Exited(0));
  EXPECT_EQ(ReadWholeFile(dir_.path() / "out.txt"), questions);
  EXPECT_EQ(ReadWholeFile(dir_.path() / "err.txt"), warning);
  EXPECT_EQ(ReadWholeFile(Catalogue()), "");
}

// With standard error closed at the start, nobody hears of a failure but
// the status; the run goes as it would, and the catalogue holds nothing
// but its entries.
TEST_F(PosixEndToEndTest, AClosedStandardErrorLeavesTheCatalogueClean) {
  const Outcome written = RunProgram(
      dir_.path(), Launch{.input = "50\n9000\n10000\n", .before_exec = CloseStream(STDERR_FILENO)});
  EXPECT_EQ(written.ending, Exited(0));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 50, 9000, 10000), "");

  PutEarlierCatalogue();
  const auto close_error = CloseStream(STDERR_FILENO);
  const auto limit = LimitFileSize(1000);
  const Outcome failed = RunProgram(
      dir_.path(), Launch{.input = "50\n9000\n10000\n", .before_exec = [close_error, limit] {
                            const int closed = close_error();
                            return closed != 0 ? closed : limit();
                          }});
  EXPECT_EQ(failed.ending, Exited(1));
  ExpectOnlyTheEarlierCatalogue();
}

// The status tells what was wrong even where the line telling it cannot be
// written: a usage error is 2, a help that cannot be shown 1.
TEST_F(PosixEndToEndTest, AStatusHoldsWhenItsLineCannotBeWritten) {
  const struct {
    std::vector<std::string> arguments;
    int fd;
    int status;
  } cases[] = {
      {{"--bogus"}, STDERR_FILENO, 2},
      {{"--", "--seed", "5"}, STDERR_FILENO, 2},
      {{"--help"}, STDOUT_FILENO, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const Outcome outcome =
        RunProgram(dir_.path(), Launch{.input = "5\n9000\n10000\n",
                                       .arguments = c.arguments,
                                       .before_exec = StreamToFile(c.fd, "/dev/full")});
    EXPECT_EQ(outcome.ending, Exited(c.status)) << outcome.err;
    EXPECT_TRUE(DirectoryEntries().empty());
  }
}

// Input closed while output is a terminal: the answers cannot be typed, so
// the prompts are plain lines, not the prompt screen, and the run ends.
TEST_F(PosixEndToEndTest, AClosedStandardInputAtATerminalIsTheEndOfInput) {
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.terminal = Terminal{}, .before_exec = CloseStream(STDIN_FILENO)});
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_THAT(outcome.out, StartsWith(kFirstPrompt));
  EXPECT_THAT(outcome.out,
              HasSubstr("quenbrastile: input ended with no answer to \"Number of asteroids\""));
  EXPECT_THAT(outcome.out, Not(HasSubstr("\x1b"))) << "the prompt screen came on";
  EXPECT_TRUE(DirectoryEntries().empty());
}

// A 1 MiB file system of its own: 10,000 entries (4 MB) cannot fit even
// at their smallest, and are refused before a byte is written; 2,750 could
// at their smallest (about 1.01 MB), but as drawn fill it while written.
TEST_F(PosixEndToEndTest, AFullDiskIsReported) {
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  WriteWholeFile(small / "Quenbrastile.ssc", kEarlierCatalogue);
  struct statvfs disk;
  ASSERT_EQ(statvfs(small.c_str(), &disk), 0);
  const std::string free = std::to_string(std::uint64_t{disk.f_bfree} * disk.f_frsize);
  const struct {
    const char* count;
    std::string message;
  } cases[] = {
      {"10000",
       "quenbrastile: cannot write Quenbrastile.ssc: 10000 bodies take at least 3688894 "
       "bytes, and the disk has " +
           free + " bytes free\n"},
      {"2750", "quenbrastile: cannot write Quenbrastile.ssc: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const Outcome outcome = RunProgram(small, std::string(c.count) + "\n9000\n10000\n");
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_TRUE(HoldsTheEarlierCatalogue(small / "Quenbrastile.ssc"));
    EXPECT_EQ(std::distance(fs::directory_iterator(small), {}), 1);
  }
  umount(small.c_str());
}

// The catalogue goes out a buffer at a time, from the writer's thread where
// the run may use two processors: a write failing in the first buffer, a
// middle one or the last (sent as the run closes the file) fails the run
// alike, with the earlier catalogue left alone and nothing beside it.
TEST_F(PosixEndToEndTest, AWriteFailingInAnyBufferLeavesTheEarlierCatalogue) {
  const Launch seeded{.input = "10000\n9000\n10000\n", .arguments = {"--seed", "7"}};
  ASSERT_EQ(RunProgram(dir_.path(), seeded).ending, Exited(0));
  const auto size = static_cast<rlim_t>(fs::file_size(Catalogue()));
  constexpr rlim_t kBuffer = 1 << 20;
  ASSERT_GT(size, 3 * kBuffer) << "too small a catalogue for a middle buffer";
  for (const rlim_t limit : {rlim_t{100000}, size / 2, size - 1000}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit) + " of " + std::to_string(size));
    PutEarlierCatalogue();
    Launch limited = seeded;
    limited.before_exec = LimitFileSize(limit);
    const Outcome outcome = RunProgram(dir_.path(), limited);
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, "quenbrastile: cannot write Quenbrastile.ssc: File too large\n");
    ExpectOnlyTheEarlierCatalogue();
  }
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
// run is refused before any question, and the message names the folder
// once, as the user would write it, and where to look for one to write.
struct RefusingFolder {
  const char* name;
  const char* run_in;  // a folder of the test's
  std::string message;
  friend void PrintTo(const RefusingFolder& c, std::ostream* out) { *out << c.name; }
};

class AFolderThatTakesNoNewFile : public PosixEndToEndTest,
                                  public ::testing::WithParamInterface<RefusingFolder> {
 protected:
  void SetUp() override {
    fs::create_directory(work_);
    fs::create_directory(refusing_);
    WriteWholeFile(refusing_ / "target.ssc", kEarlierCatalogue);
    fs::permissions(refusing_ / "target.ssc", static_cast<fs::perms>(0666));  // writable by anyone
    fs::create_symlink("../ro2/target.ssc", work_ / "Quenbrastile.ssc");
    // The build may lie in a folder only its owner can enter (a clone in a
    // private home): nobody runs a copy in the test's own folder.
    fs::create_directory(dir_ / "bin");
    fs::copy_file(QUENBRASTILE_BINARY, program_);
    fs::permissions(refusing_,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  void TearDown() override { fs::permissions(refusing_, fs::perms::owner_all); }  // to clear away

  const fs::path work_ = dir_ / "work", refusing_ = dir_ / "ro2";
  const fs::path program_ = dir_ / "bin" / "quenbrastile";
};

TEST_P(AFolderThatTakesNoNewFile, IsNamed) {
  const Outcome outcome = RunProgram(
      dir_ / GetParam().run_in,
      Launch{.program = program_, .input = "5\n9000\n10000\n", .before_exec = WithoutRoot()});
  if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
  if (outcome.ending == Exited(kCannotReachProgram)) {
    GTEST_SKIP() << "nobody cannot reach " << program_
                 << ": a folder above it is closed to other users";
  }
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.out, "") << "a question was asked";
  EXPECT_EQ(outcome.err, GetParam().message);
  EXPECT_TRUE(HoldsTheEarlierCatalogue(refusing_ / "target.ssc"));
  EXPECT_EQ(EntriesOf(refusing_), std::vector<std::string>{"target.ssc"});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, AFolderThatTakesNoNewFile,
    ::testing::Values(RefusingFolder{"ALinkedCataloguesFolder", "work",
                                     "quenbrastile: cannot write in folder ../ro2: Permission "
                                     "denied; quenbrastile --where tells which folders Celestia "
                                     "reads add-ons from\n"},
                      RefusingFolder{
                          "TheCurrentFolder", "ro2",
                          "quenbrastile: cannot write in the current folder: Permission denied; "
                          "quenbrastile --where tells which folders Celestia reads add-ons "
                          "from\n"}),
    RowName());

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
constexpr uid_t kRunner = 0, kNobody = 65534, kFolderOwner = 1000;

struct PlantedLink {
  const char* name;
  mode_t folder_mode;
  uid_t folder_owner;
  uid_t link_owner;
  bool through_a_link_of_the_runners;  // reached from an ordinary folder
  bool followed;
  friend void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.name; }
};

class ALinkInAFolder : public PosixEndToEndTest,
                       public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(ALinkInAFolder, IsFollowedUnlessPlantedInASharedOne) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links and folders to other users needs root";
  const PlantedLink& c = GetParam();
  const fs::path elsewhere = dir_ / "elsewhere", target = elsewhere / "target.ssc";
  const fs::path folder = dir_ / "folder", work = dir_ / "work";
  fs::create_directory(elsewhere);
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

INSTANTIATE_TEST_SUITE_P(Links, ALinkInAFolder,
                         ::testing::Values(PlantedLink{"AnotherUsersLinkInASharedFolder", 01777,
                                                       kRunner, kNobody, false, false},
                                           PlantedLink{"TheRunnersOwnLinkInASharedFolder", 01777,
                                                       kRunner, kRunner, false, true},
                                           PlantedLink{"TheFolderOwnersLinkInASharedFolder", 01777,
                                                       kFolderOwner, kFolderOwner, false, true},
                                           PlantedLink{"AThirdUsersLinkInAnothersSharedFolder",
                                                       01777, kFolderOwner, kNobody, false, false},
                                           PlantedLink{"AnotherUsersLinkInAnOrdinaryFolder", 0755,
                                                       kRunner, kNobody, false, true},
                                           PlantedLink{"AnotherUsersLinkInASharedFolderDownAChain",
                                                       01777, kRunner, kNobody, true, false}),
                         RowName());

}  // namespace
}  // namespace quenbrastile::testing
