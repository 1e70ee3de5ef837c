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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_program_posix.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

// Adds signals to the end-to-end fixture. SignalWhileWriting and SignalAtFirstPrompt make
// callbacks for Launch's meanwhile, which return false while their moment has not come and true
// once the signal is sent. The signal thus depends on what the program is seen doing, not on a
// guessed delay.
class PosixEndToEndTest : public EndToEndTest {
 protected:
  // Sends the signal once the program is surely in the middle of writing.
  std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number) const {
    // The callback keeps this in order to reach dir_, so it must not outlive the fixture.
    return [this, signal_number](pid_t pid, const std::string&) {
      if (!WritingIn(pid, dir_.path())) return false;
      kill(pid, signal_number);
      return true;
    };
  }

  static std::function<bool(pid_t, const std::string&)> SignalAtFirstPrompt(int signal_number) {
    return [signal_number](pid_t pid, const std::string& out) {
      if (out.find(kFirstPrompt) == std::string::npos) return false;
      kill(pid, signal_number);
      return true;
    };
  }

  // The listing catches what the content check cannot: a temporary file left beside the catalogue.
  // Tests put the earlier catalogue in place before the run.
  void ExpectOnlyTheEarlierCatalogue() const {
    EXPECT_EQ(ReadWholeFile(Catalogue()), kEarlierCatalogue);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
};

// For "SIGINT" this is "quenbrastile: stopped by SIGINT; no catalogue written". Tests compare it
// with the whole of standard error, so a second message fails them too.
std::string StoppedBy(const char* name) {
  return std::string("quenbrastile: stopped by ") + name + "; no catalogue written\n";
}

// At 20 lines an entry, 3,000,000 entries come to 60 million lines.
constexpr const char* kManyAnswers = "3000000\n9000\n10000\n";  // long enough to be caught writing

TEST_F(PosixEndToEndTest, FailuresLeaveTheEarlierCatalogueAndNothingElse) {
  // At about 4 MB for 10,000 entries, 1000 entries make some 400 KB, well past the limit of 100000
  // set below, so the failure comes in the middle of the catalogue.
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
    // Put back for each fault, so that damage done in one round cannot show up as a failure of the
    // next.
    PutEarlierCatalogue();
    const Outcome outcome = RunProgram(dir_.path(), fault.launch);
    // Passing a file-size limit raises SIGXFSZ, which kills a process by default, so an exit with
    // 1 also shows that the write came back as an error instead.
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, fault.message);
    ExpectOnlyTheEarlierCatalogue();
  }
}

TEST_F(PosixEndToEndTest, AnInterruptUndoesTheRunAndThenKillsItByTheSameSignal) {
  const struct {
    const char* name;
    int signal_number;
    bool while_writing;  // else at the first prompt
  } cases[] = {
      {"SIGINT", SIGINT, true}, {"SIGQUIT", SIGQUIT, true}, {"SIGTERM", SIGTERM, true},
      {"SIGHUP", SIGHUP, true}, {"SIGINT", SIGINT, false},  {"SIGTERM", SIGTERM, false},
  };
  // Both moments matter: while writing there is a new file to get rid of, at the first prompt
  // there is none yet.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.while_writing ? " while writing" : " while prompting"));
    PutEarlierCatalogue();
    Launch launch;
    if (c.while_writing) {
      launch.input = kManyAnswers;
      launch.meanwhile = SignalWhileWriting(c.signal_number);
    } else {
      // With the input closed, the program could meet its end and stop with another message before
      // the signal arrives.
      launch.keep_input_open = true;
      launch.meanwhile = SignalAtFirstPrompt(c.signal_number);
    }
    const Outcome outcome = RunProgram(dir_.path(), launch);
    // Death by the signal itself, rather than an exit with some number, is what tells a parent
    // such as a shell that an interrupt ended the run.
    EXPECT_EQ(outcome.ending, KilledBy(c.signal_number));
    EXPECT_EQ(outcome.err, StoppedBy(c.name));
    ExpectOnlyTheEarlierCatalogue();
  }
}

// A process started with a signal ignored, as nohup does with SIGHUP, inherits that, and a handler
// installed over it would undo the caller's choice. Here the signal is sent while the program
// writes, and the run must still finish with a whole catalogue and say nothing.
TEST_F(PosixEndToEndTest, ASignalIgnoredAtTheStartStaysIgnored) {
  // These runs go on to their end, unlike those with kManyAnswers, so the count is smaller but
  // must still keep the program writing long enough to be caught at it.
  constexpr long kCount = 100000;
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    PutEarlierCatalogue();
    const Outcome outcome =
        RunProgram(dir_.path(), Launch{.input = std::to_string(kCount) + "\n9000\n10000\n",
                                       .ignored_signal = signal_number,
                                       .meanwhile = SignalWhileWriting(signal_number)});
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Whole: every line there, up to the last entry (other tests check the lines themselves).
    const std::string catalogue = ReadWholeFile(Catalogue());
    // Each entry takes 20 lines, so 100000 entries must give exactly 2,000,000 line feeds.
    EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '\n'), 20 * kCount);
    // The line feeds at both ends of the pattern make it match a whole line, not part of a longer
    // one.
    EXPECT_NE(catalogue.find("\n\"ring-asteroid " + std::to_string(kCount) + "\" \"Sol/Venus\"\n"),
              std::string::npos);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

// However late the signal comes, the status tells the truth: 0 with the new
// catalogue whole in place, or death by the signal with the earlier one
// untouched, and nothing else left in the folder either way.
TEST_F(PosixEndToEndTest, ASignalAtAnyMomentLeavesOneCatalogueOrTheOtherAndSaysWhich) {
  // Small, because the program runs more than 150 times here.
  constexpr long kCount = 2000;
  const std::string answers = std::to_string(kCount) + "\n9000\n10000\n";
  // Spread the signals over the whole of a run, from its start to well past
  // its end, however long the slowest of a few runs took.
  std::chrono::microseconds run_us{0};
  for (int run = 0; run < 3; ++run) {
    const auto started = std::chrono::steady_clock::now();
    // These runs get no signal; one that fails would give a meaningless time, so the test stops
    // there.
    ASSERT_EQ(RunProgram(dir_.path(), answers).ending, Exited(0));
    run_us = std::max(run_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - started));
  }
  std::mt19937 random(std::random_device{}());
  // If the slowest run took 40 ms, the delays range from 0 to 80 ms, so both a signal during the
  // run and one after its end are likely.
  std::uniform_int_distribution<long> delay_us(0, run_us.count() * 2);
  int completed = 0, stopped = 0;
  for (int run = 0; run < 150; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    PutEarlierCatalogue();
    const auto delay = std::chrono::microseconds(delay_us(random));
    // This callback returns true on its first call: it waits out the delay whatever the program is
    // doing, since the moment is meant to be arbitrary.
    const Outcome outcome = RunProgram(
        dir_.path(), Launch{.input = answers, .meanwhile = [delay](pid_t pid, const std::string&) {
                              std::this_thread::sleep_for(delay);
                              kill(pid, SIGTERM);
                              return true;
                            }});
    // The exit status alone decides which catalogue is expected, so a status that disagrees with
    // the disk fails in either branch.
    if (outcome.ending == Exited(0)) {
      ++completed;
      EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), kCount, 9000, 10000), "");
    } else {
      ++stopped;
      EXPECT_EQ(outcome.ending, KilledBy(SIGTERM)) << outcome.err;
      // EXPECT_TRUE on the comparison reports the note below without printing both catalogues in
      // full.
      EXPECT_TRUE(ReadWholeFile(Catalogue()) == kEarlierCatalogue)
          << "stopped by the signal, yet the catalogue changed";
    }
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
  // Both kinds of ending came up, or the sweep missed the moments that matter.
  EXPECT_GT(completed, 0);
  // If a change to the program's speed makes one of these fail, it is the range of delays that
  // needs another look.
  EXPECT_GT(stopped, 0);
}

// SIGKILL cannot be caught, so no cleanup code in the program gets to run. Nothing may be left all
// the same, which means the unfinished file must vanish with the process itself.
TEST_F(PosixEndToEndTest, BeingKilledOutrightLeavesNothingBehind) {
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.input = kManyAnswers, .meanwhile = SignalWhileWriting(SIGKILL)});
  EXPECT_EQ(outcome.ending, KilledBy(SIGKILL));
  ExpectOnlyTheEarlierCatalogue();
}

TEST_F(PosixEndToEndTest, AFullDiskIsReported) {
  // A 1 MiB file system of its own, which 10,000 entries (4 MB) overflow.
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  // Mounting needs privileges that a test run often lacks, so a refusal skips the test instead of
  // failing it.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  WriteWholeFile(small / "Quenbrastile.ssc", kEarlierCatalogue);
  const Outcome outcome = RunProgram(small, "10000\n9000\n10000\n");
  // The checks from here on are EXPECT, not ASSERT, so that a failed one still lets the test reach
  // umount.
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err, "quenbrastile: cannot write Quenbrastile.ssc: No space left on device\n");
  EXPECT_EQ(ReadWholeFile(small / "Quenbrastile.ssc"), kEarlierCatalogue);
  // Counts directory entries: only the earlier catalogue may be there, without a partial file
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(small), {}), 1);
  umount(small.c_str());
}

// The program starts in a folder that has already been deleted, where no file can be created. The
// message must name the current folder and give the system's reason.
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
  // With the file itself open to everyone, only the folder's permissions can be the cause of the
  // failure.
  fs::permissions(refusing / "target.ssc", static_cast<fs::perms>(0666));  // writable by anyone
  // The link is relative, so the expected message can show the folder as ../ro2, the way the link
  // spells it, and not as an absolute path.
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
  // Taken away only now, because the target file had to be created in this folder first.
  fs::permissions(refusing,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root passes over permission bits and would create the file after all, so the program must
    // run without root.
    const Outcome outcome =
        RunProgram(c.directory, Launch{.input = "5\n9000\n10000\n", .without_root = true});
    // This status means the launcher could not drop root, so the program's own behaviour was not
    // tested.
    if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(outcome.ending, Exited(1));
    EXPECT_EQ(outcome.err, c.message);
  }
  EXPECT_EQ(ReadWholeFile(refusing / "target.ssc"), kEarlierCatalogue);
  // The target is the one entry allowed in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(refusing), {}), 1);
  fs::permissions(refusing, fs::perms::owner_all);  // so that it can be cleared away
}

// Writing to a pipe without a reader raises SIGPIPE, which kills by default. The test expects an
// ordinary exit with 1, so the program has to receive the failed write as an error.
TEST_F(PosixEndToEndTest, StandardOutputWithNoReaderIsReported) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Closed before the fork, so that the child does not inherit a read end that would count as a
  // reader.
  close(out[0]);  // nobody reads the prompts
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    // 120 and 127 differ from the expected 1, so a failed chdir or execl cannot pass for the
    // program's own exit. _exit leaves the test process's exit handlers and buffered output alone
    // in the child.
    if (chdir(dir_.path().c_str()) != 0) _exit(120);
    execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  EXPECT_EQ(WaitForExit(pid), Exited(1));
  EXPECT_TRUE(DirectoryEntries().empty());
}

// Replacing by a move could turn the link into a plain file or give the target default
// permissions. The test rules out both, and looks for leftovers in the target's folder, not the
// link's.
TEST_F(PosixEndToEndTest, ALinkedCatalogueIsReplacedAtItsTargetKeepingItsMode) {
  fs::create_directory(dir_ / "addon");
  const fs::path target = dir_ / "addon" / "ring.ssc";
  WriteWholeFile(target, kEarlierCatalogue);
  // Owner read 0400, owner write 0200 and group read 0040 add up to the 0640 checked at the end.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("addon/ring.ssc", Catalogue());

  const Outcome outcome = RunProgram(dir_.path(), Launch{.input = "5\n9000\n10000\n"});
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_TRUE(fs::is_symlink(Catalogue()));
  EXPECT_EQ(fs::read_symlink(Catalogue()), "addon/ring.ssc");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(target), 5, 9000, 10000), "");
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // The mask drops the file type: for a regular file 0100640 becomes 0640.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "addon"), {}), 1);
}

// At a terminal: reads what the program shows until `until` appears, at or
// after `from` in what has been shown.
bool ReadUntil(int master, std::string& shown, const std::string& until, std::size_t from = 0) {
  // A limit for the whole wait, so that a program that hangs fails the test instead of stalling
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The whole of shown is searched after each read, so text that arrives split over two reads is
  // still found.
  while (shown.find(until, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd fd = {master, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check at least every 100 ms or
    // so.
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    // Once the program has gone, reading the master fails (EIO on Linux) or gives nothing. Callers
    // that ignore the result use this to collect output up to the program's end.
    if (got <= 0) return false;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Runs the program on a pseudo-terminal, where the test holds the master side: what it writes
// there counts as typed, and what it reads is what a user would see, echo included. Each test
// waits for the process and closes the master itself.
class AtATerminal : public PosixEndToEndTest {
 protected:
  pid_t Start(int& master, const char* term = "xterm-256color") {
    const winsize size = {30, 100, 0, 0};
    // forkpty makes the new terminal the child's controlling terminal and its standard input,
    // output and error, so Ctrl-D and job control work as they do for a user.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      // TERM is set in the child only, so the test process keeps its own.
      setenv("TERM", term, 1);
      execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static void Type(int master, const std::string& text) {
    // ASSERT needs a function returning void, and on failure it leaves Type only, not the test
    // that called it.
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Types Ctrl-D at the first prompt: what the terminal showed, up to the message.
  std::string EndInputAtTheFirstPrompt(const char* term) {
    int master = -1;
    const pid_t pid = Start(master, term);
    std::string shown;
    // EXPECT, because a function that returns a string cannot use ASSERT.
    EXPECT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
    // Ctrl-D on an empty line makes the program's read return zero bytes, which is the end of
    // input; the terminal itself stays open.
    Type(master, "\x04");
    ReadUntil(master, shown, "no catalogue written");
    EXPECT_EQ(WaitForExit(pid), Exited(1));
    close(master);
    return shown;
  }
};

// Switches to the alternate screen, moves the cursor to the top left and clears. The tests match
// it as one string, so the program has to send the three parts together and in this order.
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
  // The result is not checked: this collects the remaining output, and the expectations below
  // judge it.
  ReadUntil(master, shown, kLeaveWindow);
  EXPECT_EQ(WaitForExit(pid), Exited(0));
  close(master);

  // rfind with position 0 can match at the start only, so this checks that shown begins with the
  // sequence.
  EXPECT_EQ(shown.rfind(kEnterWindow, 0), 0u) << "the window is not the first thing shown";
  const std::size_t third = shown.find(kThirdPrompt);
  // Searched from the third prompt on, so that leaving the window too early does not count.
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
    // Answering the first prompt puts the interrupt in the middle of the dialogue, with the window
    // open and one answer already taken.
    Type(master, "1000\n");
    ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
    kill(pid, signal_number);
    ReadUntil(master, shown, "no catalogue written");
    EXPECT_EQ(WaitForExit(pid), KilledBy(signal_number));
    close(master);
    const std::size_t left = shown.find(kLeaveWindow);
    ASSERT_NE(left, std::string::npos) << "the terminal was left in the prompt screen";
    // Searching from where the window was left proves the order: a message sent earlier would
    // vanish with the alternate screen.
    EXPECT_NE(shown.find("stopped by", left), std::string::npos)
        << "the message went to the lost screen";
    EXPECT_EQ(ReadWholeFile(Catalogue()), kEarlierCatalogue);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

// The order matters here as it does for an interrupt: leave the window first, then write the
// message, or the user never sees it.
TEST_F(AtATerminal, EndOfInputAtAPromptGivesTheTerminalBackBeforeTheMessage) {
  const std::string shown = EndInputAtTheFirstPrompt("xterm-256color");
  const std::size_t left = shown.find(kLeaveWindow);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(shown.find("input ended", left), std::string::npos);
  EXPECT_TRUE(DirectoryEntries().empty());
}

// SIGTSTP must hand the terminal back before the program stops, and SIGCONT must bring back the
// window with the question still open. The first answer, 3, has to survive the stop, as the
// catalogue of 3 entries shows.
TEST_F(AtATerminal, StoppingGivesTheTerminalBackAndGoingOnShowsThePromptAgain) {
  int master = -1;
  const pid_t pid = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "3\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
  const std::size_t before_stop = shown.size();
  kill(pid, SIGTSTP);
  // The window has not been left before this point, so the first match is the one caused by the
  // stop.
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow)) << "the terminal stayed in the prompt screen";
  kill(pid, SIGCONT);
  // The prompt has to follow the clearing directly, so a window that comes back empty or with the
  // wrong question does not match.
  const std::string again = std::string(kEnterWindow) + kSecondPrompt;
  ASSERT_TRUE(ReadUntil(master, shown, again)) << shown.substr(before_stop);
  EXPECT_LT(shown.find(kLeaveWindow, before_stop), shown.find(again, before_stop));
  Type(master, "9000\n10000\n");
  ReadUntil(master, shown, std::string(kThirdPrompt));
  EXPECT_EQ(WaitForExit(pid), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// Under an interactive shell's job control: in the background the program
// leaves the terminal alone and stops at its first read; brought to the
// foreground, it shows its screen and the prompt it is waiting on.
TEST_F(AtATerminal, InTheBackgroundTheScreenWaitsForTheForeground) {
  int master = -1;
  const winsize size = {30, 100, 0, 0};
  const pid_t shell = forkpty(&master, nullptr, nullptr, &size);
  if (shell == 0) {
    if (chdir(dir_.path().c_str()) != 0) _exit(120);
    setenv("TERM", "xterm-256color", 1);
    // A fixed prompt gives the test a known text to wait for, and bash without its startup files
    // will not replace it.
    setenv("PS1", "$ ", 1);
    // -i makes bash interactive, which turns on the job control that this test depends on.
    execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  // Waits until the job has stopped at its read, asking the shell as it goes.
  const auto until_stopped = [&] {
    for (int tries = 0; tries < 100; ++tries) {
      // Only output after this point counts, so an older "Stopped" or prompt cannot answer for
      // this query.
      const std::size_t from = shown.size();
      Type(master, "jobs\n");
      if (!ReadUntil(master, shown, "$ ", from)) return false;
      if (shown.find("Stopped", from) != std::string::npos) return true;
      // With up to 100 tries and a pause of 50 ms after each, the job gets at least 5 seconds to
      // stop.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };

  Type(master, std::string(QUENBRASTILE_BINARY) + " &\n");
  ASSERT_TRUE(until_stopped()) << shown;
  // shown holds everything since the shell started, so neither the window nor the prompt may have
  // appeared even briefly.
  EXPECT_EQ(shown.find(kEnterWindow), std::string::npos) << "the screen came on in the background";
  EXPECT_EQ(shown.find(kFirstPrompt), std::string::npos) << "prompted from the background";

  Type(master, "fg\n");
  ASSERT_TRUE(ReadUntil(master, shown, std::string(kEnterWindow) + kFirstPrompt)) << shown;
  Type(master, "2\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;

  // Ctrl-Z, then bg: stopped again at the read, and the terminal is the shell's.
  // Each step waits for the shell's own word on it, so that no late notice
  // passes for the answer to the next question.
  const std::size_t before_stop = shown.size();
  // Typed at the terminal, this reaches the foreground job as SIGTSTP by way of the terminal
  // driver, not through kill as in the test above.
  Type(master, "\x1a");
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow, before_stop)) << shown;
  ASSERT_TRUE(ReadUntil(master, shown, "Stopped", before_stop)) << shown;
  // The search starts at the "Stopped" notice, so the prompt found is the one the shell printed
  // after it.
  ASSERT_TRUE(ReadUntil(master, shown, "$ ", shown.find("Stopped", before_stop))) << shown;
  const std::size_t after_bg = shown.size();
  Type(master, "bg\n");
  // bash answers bg with the job's command line followed by "&", which shows that it has resumed
  // the job.
  ASSERT_TRUE(ReadUntil(master, shown, "&", after_bg)) << shown;
  ASSERT_TRUE(ReadUntil(master, shown, "$ ", shown.find("&", after_bg))) << shown;
  ASSERT_TRUE(until_stopped()) << shown;
  EXPECT_EQ(shown.find(kEnterWindow, after_bg), std::string::npos)
      << "the screen came on in the background";

  Type(master, "fg\n");
  // Until now the second prompt had appeared only after the first in a window already open, so
  // this pair can come only from the return to the foreground.
  ASSERT_TRUE(ReadUntil(master, shown, std::string(kEnterWindow) + kSecondPrompt)) << shown;
  Type(master, "9000\n10000\n");
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow)) << shown;
  Type(master, "exit\n");
  // exit without a number passes on the status of the last command, here fg, which returns the
  // program's own; 0 therefore covers the program as well as the shell.
  EXPECT_EQ(WaitForExit(shell), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

// Standard output and error share the terminal: the message must not land
// on the line of the prompt that was waiting.
TEST_F(AtATerminal, AMessageAfterAPlainPromptStartsOnALineOfItsOwn) {
  const std::string shown = EndInputAtTheFirstPrompt("dumb");
  // The terminal turns each line feed written into CR LF, so the "\r\n" after the prompt is a
  // single line feed from the program.
  EXPECT_NE(shown.find(std::string(kFirstPrompt) + "\r\nquenbrastile: input ended"),
            std::string::npos)
      << shown;
}

TEST_F(AtATerminal, ADumbTerminalGetsPlainPrompts) {
  int master = -1;
  const pid_t pid = Start(master, "dumb");
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  // All three answers are typed at once; the terminal holds the later lines until the program
  // reads them.
  Type(master, "1\n9000\n10000\n");
  ReadUntil(master, shown, kThirdPrompt);
  EXPECT_EQ(WaitForExit(pid), Exited(0));
  close(master);
  // Looks for the escape character alone, so any control sequence fails the test, not just the two
  // for the window.
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "escape sequences sent to a dumb terminal";
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

}  // namespace
}  // namespace quenbrastile::testing
