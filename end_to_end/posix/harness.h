#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/harness.h"

namespace quenbrastile::testing {

// A pseudo-terminal as the program's standard streams, with TERM as `term`
// names it (none for nullptr). What it shows, standard error too, is the
// outcome's `out`.
struct Terminal {
  const char* term = "xterm-256color";
  // Who the program is at the terminal.
  enum class Role {
    // The session's leader, as a terminal window that runs it in place of a
    // shell (`script -c`) has it: its process group, with no parent in the
    // session outside it, is orphaned, and the kernel drops stops sent to it.
    kSessionLeader,
    // A shell's job: in a process group of its own in the terminal's
    // foreground, under a waiting parent that leads the session, lives
    // through a hang-up (the program must see it for itself) and ends as
    // the program does.
    kJob,
    // Its standard streams alone, in the test's own session: a hook
    // (InASessionOfItsOwn) may give it a session with no controlling terminal.
    kStreamsOnly,
  };
  Role role = Role::kSessionLeader;
  // The master read in packet mode, so that the test sees the terminal's
  // output stopped (Ctrl-S) and started again: Running::UntilOutputStopped.
  bool packet_mode = false;
  unsigned short columns = 100;  // its width at the start; Running::Resize changes it
};

// How to start the program: the one way the tests start it.
struct Launch {
  std::filesystem::path program = QUENBRASTILE_BINARY;
  // Piped in as its answers, or typed at its terminal.
  std::string input;
  std::vector<std::string> arguments;
  // The pipe stays open until the program ends, so that it waits at its prompt.
  bool keep_input_open = false;
  // Pipes when none.
  std::optional<Terminal> terminal;
  // Run in the child just before the exec, in the test's folder with the
  // streams in place: 0 to go on, or the status the child is to end with.
  // Only what is safe in a forked child: no allocation, so whatever it
  // needs is made before the fork. The hooks below are such.
  std::function<int()> before_exec;
  // Called while the program runs, with its pid and what it has printed so
  // far, until it returns true: it has done its part.
  std::function<bool(pid_t, const std::string& out)> meanwhile;
  // Run in place of the program when given (an interactive shell at the
  // terminal): its words, the first the file to execute.
  std::vector<std::string> command;
  // NAME=value, in place of any inherited variable of that name.
  std::vector<std::string> environment;
};

// The program running in `directory`, started as `launch` says, taken
// step by step: each step returns its result for the test to assert
// (ASSERT_TRUE(running.Shows(kFirstPrompt))), none asserts inside. Killed,
// if still running, when it goes.
class Running {
 public:
  Running(const std::filesystem::path& directory, const Launch& launch);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The program (or command) itself: a job's, not its waiting parent's.
  pid_t pid() const { return pid_; }
  // All it has printed so far; at a terminal, all the terminal showed.
  const std::string& out() const { return outcome_.out; }

  // Waits until `text` has been printed, at or after `from` in out().
  ::testing::AssertionResult Shows(std::string_view text, std::size_t from = 0);
  // Types `text` at its terminal, or writes it to its input.
  ::testing::AssertionResult Type(std::string_view text);
  // Waits until its terminal's output has been stopped (Ctrl-S typed), as
  // a terminal in packet mode reports it.
  ::testing::AssertionResult UntilOutputStopped();
  // Waits until `shown(out(), seen)` holds, `seen` saying what it saw.
  ::testing::AssertionResult Shows(
      std::string_view what, const std::function<bool(const std::string&, std::string&)>& shown);
  // Makes its terminal `columns` wide, as a terminal window resized does:
  // the terminal's foreground process group gets SIGWINCH.
  ::testing::AssertionResult Resize(unsigned short columns);
  // Closes its terminal, as when the terminal's window is closed.
  void HangUp();
  // Waits for it to end, doing the launch's part meanwhile; past kPatience
  // a failure that says what it saw, and the program killed.
  Outcome End();

 private:
  bool ReadWhatIsReady();  // false once every stream has closed
  std::string Described() const;

  std::function<bool(pid_t, const std::string&)> meanwhile_;
  pid_t pid_ = -1;
  pid_t waited_for_ = -1;  // the job's parent, or the program itself
  int input_ = -1;
  std::vector<pollfd> streams_;
  Outcome outcome_;
  bool ended_ = false;
  bool packet_mode_ = false;
  bool output_stopped_ = false;
};

// Starts the program as `launch` says in `directory` and waits until it has
// ended: Running(directory, launch).End().
Outcome RunProgram(const std::filesystem::path& directory, const Launch& launch);

// Hooks for Launch::before_exec, each a fault to stage.
std::function<int()> LimitFileSize(rlim_t bytes);
std::function<int()> RemoveTheFolderFirst();  // the program starts in a removed folder
std::function<int()> CloseStream(int fd);
std::function<int()> NoReaderOnStandardOutput();
std::function<int()> IgnoreSignal(int signal_number);  // as nohup does
// Run as root, the program runs as nobody, so that permissions count.
std::function<int()> WithoutRoot();
// A session with no controlling terminal, as `su user -c` starts a command in.
std::function<int()> InASessionOfItsOwn();
// The program alone sees its /proc/PID/fd empty, in a mount namespace of its
// own (root only; kCannotHideProc elsewhere), so that its unnamed file can
// never be named and it writes under its hidden name from the start, as on
// FAT and many network shares.
std::function<int()> WithoutProc();
// Whether WithoutProc can stage that here, tried in a child of its own, so
// that a test can skip before it runs the program.
bool ProcCanBeHidden();
// The stream `fd` written to `file`, made afresh in the test's folder.
std::function<int()> StreamToFile(int fd, const char* file);
// The stream `fd` read from `file` (answers from a file at a terminal).
std::function<int()> StreamFromFile(int fd, const char* file);
// Each hook in turn, up to the first that fails.
std::function<int()> Hooks(std::vector<std::function<int()>> hooks);

// The exit statuses of a child that could not stage its fault, could not
// give up root as asked, or could not reach the program it was to run.
inline constexpr int kCannotStage = 122;
inline constexpr int kCannotGiveUpRoot = 123;
inline constexpr int kCannotReachProgram = 124;
inline constexpr int kCannotHideProc = 125;

// Replaces this process (a forked child) with the program, run with
// `arguments` through the emulator a build for another processor runs under;
// returns only if it could not be started, with errno set. It builds the
// argument list in the child: RunProgram builds it before the fork.
void ExecProgram(const std::filesystem::path& program,
                 const std::vector<std::string>& arguments = {});

// Text as a failure message shows it, in quotes: control characters
// spelled out, and only the last of a long text.
std::string Spelled(std::string_view text);

// The command a shell runs the program with, emulator and all.
std::string ProgramCommand();

// A process's state letter as the kernel lists it ('T' stopped, 'S'
// sleeping, 'R' running), or '?' once it is gone.
char StateOf(pid_t pid);

// Waits for a process to be stopped, as the kernel lists it.
::testing::AssertionResult UntilProcessStopped(pid_t pid);

// Waits for the child to end; past kPatience, a failure that says so and
// what state it was in, and the child killed.
Ending WaitForExit(pid_t pid);

// True once the program holds a file open for writing in `directory` with
// something written to it: named or not, its new catalogue is then being
// written (the earlier one, which it holds too, is not open for writing).
bool WritingIn(pid_t pid, const std::filesystem::path& directory);
// The size of the largest such file, 0 where it holds none open.
std::uintmax_t WrittenIn(pid_t pid, const std::filesystem::path& directory);
::testing::AssertionResult UntilWritingIn(pid_t pid, const std::filesystem::path& directory);

// Sends the signal once the program is surely in the middle of writing.
std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number,
                                                                  std::filesystem::path directory);

// The one line an interrupt leaves, naming it ("SIGINT").
std::string StoppedBy(const char* name);

// The line a run whose answers were typed ends with, for `count` bodies
// written in `folder`, named in full as the program shows it with UTF-8
// (`shown_folder` in place of the folder's real path where given), without
// its line end.
std::string ClosingLine(long count, const std::filesystem::path& folder,
                        std::string_view shown_folder = "");

inline constexpr const char* kManyAnswers =
    "3000000\n9000\n10000\n";  // long enough to be caught writing

class PosixEndToEndTest : public EndToEndTest {
 protected:
  std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number) const {
    return testing::SignalWhileWriting(signal_number, dir_.path());
  }

  void ExpectOnlyTheEarlierCatalogue() const {
    EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }

  // After a SIGKILL, which nothing can clean up after: the earlier
  // catalogue, and at most the run lock's file, empty, which the next run,
  // piped, takes over at once and removes.
  void ExpectTheEarlierCatalogueAfterAKill() const {
    EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
    std::vector<std::string> entries = DirectoryEntries();
    if (!entries.empty() && entries.front() == ".Quenbrastile.ssc.lock") {
      EXPECT_EQ(ReadWholeFile(dir_ / ".Quenbrastile.ssc.lock"), "");
      entries.erase(entries.begin());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"Quenbrastile.ssc"});
    const Outcome next = RunProgram(dir_.path(), "1\n9000\n10000\n");
    EXPECT_EQ(next.ending, Exited(0)) << next.err;
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }

  // With an earlier catalogue in place, sends `signal_number` to a run while
  // it writes or at its first prompt; `outcome` is how the run ended. Call
  // it under ASSERT_NO_FATAL_FAILURE: the prompt it waits for may not come.
  void SignalARun(int signal_number, bool while_writing, Outcome& outcome) {
    PutEarlierCatalogue();
    if (while_writing) {
      outcome = RunProgram(dir_.path(), Launch{.input = kManyAnswers,
                                               .meanwhile = SignalWhileWriting(signal_number)});
      return;
    }
    Running running(dir_.path(), Launch{.keep_input_open = true});
    ASSERT_TRUE(running.Shows(kFirstPrompt));
    kill(running.pid(), signal_number);
    outcome = running.End();
  }
};

}  // namespace quenbrastile::testing
