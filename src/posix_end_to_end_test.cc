// Faults only POSIX systems can stage, run against the built program: limits,
// signals, closed descriptors, links, and a real terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_program_posix.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

class PosixEndToEndTest : public EndToEndTest {
 protected:
  // Waits until the catalogue's temporary file exists and has grown, then
  // sends the signal: the program is then surely in the middle of writing.
  std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number) const {
    return [this, signal_number](pid_t pid, const std::string&) {
      for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename();
        std::error_code error;
        if (name.rfind(".Quenbrastile.ssc.", 0) == 0 &&
            fs::file_size(entry.path(), error) > 1000000) {
          kill(pid, signal_number);
          return true;
        }
      }
      return false;
    };
  }
};

struct Fault {
  const char* name;
  Launch launch;
  int status;
  std::string message;  // the one line on standard error
  int signal_while_writing = 0;
  int signal_while_prompting = 0;
};

TEST_F(PosixEndToEndTest, FaultsLeaveTheEarlierCatalogueAndNothingElse) {
  const std::string answers = "1000\n9000\n10000\n";
  const std::string many = "3000000\n9000\n10000\n";  // long enough to be caught writing
  const std::vector<Fault> faults = {
      {"file-size limit",
       {.input = answers, .file_size_limit = 100000},
       1,
       "quenbrastile: cannot write Quenbrastile.ssc: File too large\n"},
      {"standard output closed",
       {.input = answers, .close_standard_output = true},
       1,
       "quenbrastile: cannot write to standard output: Bad file descriptor\n"},
      {"SIGINT while writing",
       {.input = many},
       130,
       "quenbrastile: stopped by SIGINT; no catalogue written\n",
       SIGINT},
      {"SIGTERM while writing",
       {.input = many},
       143,
       "quenbrastile: stopped by SIGTERM; no catalogue written\n",
       SIGTERM},
      {"SIGHUP while writing",
       {.input = many},
       129,
       "quenbrastile: stopped by SIGHUP; no catalogue written\n",
       SIGHUP},
      {"SIGTERM while prompting",
       {.input = "", .keep_input_open = true},
       143,
       "quenbrastile: stopped by SIGTERM; no catalogue written\n",
       0,
       SIGTERM},
  };
  for (Fault fault : faults) {
    SCOPED_TRACE(fault.name);
    PutEarlierCatalogue();
    if (fault.signal_while_writing) {
      fault.launch.meanwhile = SignalWhileWriting(fault.signal_while_writing);
    }
    if (fault.signal_while_prompting) {
      fault.launch.meanwhile = [&fault](pid_t pid, const std::string& out) {
        if (out.find(kFirstPrompt) == std::string::npos) return false;
        kill(pid, fault.signal_while_prompting);
        return true;
      };
    }
    const Outcome outcome = RunProgram(dir_.path(), fault.launch);
    EXPECT_EQ(outcome.status, fault.status);
    EXPECT_EQ(outcome.err, fault.message);
    EXPECT_EQ(ReadWholeFile(Catalogue()), kEarlierCatalogue);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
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
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "quenbrastile: cannot write Quenbrastile.ssc: No space left on device\n");
  EXPECT_EQ(ReadWholeFile(small / "Quenbrastile.ssc"), kEarlierCatalogue);
  EXPECT_EQ(std::distance(fs::directory_iterator(small), {}), 1);
  umount(small.c_str());
}

TEST_F(PosixEndToEndTest, ARemovedWorkingDirectoryIsReported) {
  const Outcome outcome =
      RunProgram(dir_.path(), Launch{.input = "10\n9000\n10000\n", .remove_directory_first = true});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "quenbrastile: cannot create Quenbrastile.ssc: No such file or directory\n");
  EXPECT_TRUE(DirectoryEntries().empty());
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
  EXPECT_EQ(WaitForExit(pid), 1) << "-1: killed by a signal";
  EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(PosixEndToEndTest, ALinkedCatalogueIsReplacedAtItsTargetKeepingItsMode) {
  fs::create_directory(dir_ / "addon");
  const fs::path target = dir_ / "addon" / "ring.ssc";
  WriteWholeFile(target, kEarlierCatalogue);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("addon/ring.ssc", Catalogue());

  const Outcome outcome = RunProgram(dir_.path(), Launch{.input = "5\n9000\n10000\n"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(fs::is_symlink(Catalogue()));
  EXPECT_EQ(fs::read_symlink(Catalogue()), "addon/ring.ssc");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(target), 5, 9000, 10000), "");
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "addon"), {}), 1);
}

// At a terminal: reads what the program shows until `until` appears.
bool ReadUntil(int master, std::string& shown, const std::string& until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown.find(until) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

class AtATerminal : public PosixEndToEndTest {
 protected:
  pid_t Start(int& master, const char* term = "xterm-256color") {
    const winsize size = {30, 100, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("TERM", term, 1);
      execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static void Type(int master, const std::string& text) {
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

constexpr const char* kEnterWindow = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr const char* kLeaveWindow = "\x1b[?1049l";

TEST_F(AtATerminal, PromptsInTheirOwnScreenAndGivesTheTerminalBack) {
  int master = -1;
  const pid_t pid = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "2\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
  Type(master, "9000\n");
  ASSERT_TRUE(ReadUntil(master, shown, kThirdPrompt)) << shown;
  Type(master, "10000\n");
  ReadUntil(master, shown, kLeaveWindow);
  EXPECT_EQ(WaitForExit(pid), 0);
  close(master);

  EXPECT_EQ(shown.rfind(kEnterWindow, 0), 0u) << "the window is not the first thing shown";
  const std::size_t third = shown.find(kThirdPrompt);
  EXPECT_NE(shown.find(kLeaveWindow, third), std::string::npos);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

TEST_F(AtATerminal, AnInterruptedPromptGivesTheTerminalBackAndWritesNothing) {
  for (int signal_number : {SIGINT, SIGHUP}) {
    PutEarlierCatalogue();
    int master = -1;
    const pid_t pid = Start(master);
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
    Type(master, "1000\n");
    ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
    kill(pid, signal_number);
    ReadUntil(master, shown, "no catalogue written");
    EXPECT_EQ(WaitForExit(pid), 128 + signal_number);
    close(master);
    const std::size_t left = shown.find(kLeaveWindow);
    ASSERT_NE(left, std::string::npos) << "the terminal was left in the prompt screen";
    EXPECT_NE(shown.find("stopped by", left), std::string::npos)
        << "the message went to the lost screen";
    EXPECT_EQ(ReadWholeFile(Catalogue()), kEarlierCatalogue);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

TEST_F(AtATerminal, EndOfInputAtAPromptGivesTheTerminalBackBeforeTheMessage) {
  int master = -1;
  const pid_t pid = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "\x04");  // Ctrl-D
  ReadUntil(master, shown, "no catalogue written");
  EXPECT_EQ(WaitForExit(pid), 1);
  close(master);
  const std::size_t left = shown.find(kLeaveWindow);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(shown.find("input ended", left), std::string::npos);
  EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(AtATerminal, StoppingGivesTheTerminalBackAndGoingOnShowsThePromptAgain) {
  int master = -1;
  const pid_t pid = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "3\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
  const std::size_t before_stop = shown.size();
  kill(pid, SIGTSTP);
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow)) << "the terminal stayed in the prompt screen";
  kill(pid, SIGCONT);
  const std::string again = std::string(kEnterWindow) + kSecondPrompt;
  ASSERT_TRUE(ReadUntil(master, shown, again)) << shown.substr(before_stop);
  EXPECT_LT(shown.find(kLeaveWindow, before_stop), shown.find(again, before_stop));
  Type(master, "9000\n10000\n");
  ReadUntil(master, shown, std::string(kThirdPrompt));
  EXPECT_EQ(WaitForExit(pid), 0);
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

TEST_F(AtATerminal, ADumbTerminalGetsPlainPrompts) {
  int master = -1;
  const pid_t pid = Start(master, "dumb");
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "1\n9000\n10000\n");
  ReadUntil(master, shown, kThirdPrompt);
  EXPECT_EQ(WaitForExit(pid), 0);
  close(master);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "escape sequences sent to a dumb terminal";
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

}  // namespace
}  // namespace quenbrastile::testing
