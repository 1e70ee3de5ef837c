// The progress line at a real terminal (a pseudo-terminal): drawn on
// standard error there with the terminal's own sequences, their padding
// left out, erased when the run ends, and nowhere when standard error is a
// file or the terminal cannot redraw a line.

#include "platform/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "end_to_end/posix/harness.h"
#include "platform/interrupts.h"

namespace quenbrastile::testing {
namespace {

constexpr long kEntries = 1000000;
constexpr const char* kSeed = "28";

// At xterm, cr and el as its terminfo entry has them.
constexpr std::string_view kLineStart = "\r";
constexpr std::string_view kClearToEnd = "\x1b[K";

// What the terminal got until the program closed it, or a failure after
// kPatience saying what came.
::testing::AssertionResult ReadUntilClosed(int master, std::string& shown) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {master, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      return ::testing::AssertionFailure()
             << "waited " << kPatience.count() << " s for the terminal to close; it got: " << shown;
    }
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return ::testing::AssertionSuccess();  // EIO: no one has it open
    shown.append(buffer, static_cast<std::size_t>(got));
  }
}

// A 64-bit FNV-1a digest of a file, read in pieces: catalogues of hundreds
// of megabytes compared without holding two of them.
std::uint64_t DigestOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t digest = 14695981039346656037u;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      digest = (digest ^ static_cast<unsigned char>(buffer[i])) * 1099511628211u;
    }
  }
  return digest;
}

// A terminal whose carriage return and clear-to-end-of-line ask for delays,
// in terminfo's source form: the delays must not reach the terminal, as
// text or as the NUL bytes terminfo pads with.
constexpr const char* kPaddedTerminal =
    "progress-padded|a terminal whose cr and el ask for delays,\n"
    "\tam, cols#100, lines#30,\n"
    "\tcr=\\r$<5>, el=\\E[K$<2*/>,\n";

struct Row {
  const char* term;
  bool error_to_a_file;
  bool line_expected;
};

class ProgressAtATerminal : public PosixEndToEndTest {
 protected:
  struct Run {
    std::string terminal;  // all the terminal got
    std::string error_file;
    std::uint64_t catalogue_digest = 0;
  };

  // The program at a terminal of its own, its answers from a file, held
  // stopped while writing until more time has passed than the line waits
  // for: so the line is due however fast the machine writes.
  Run RunAtATerminal(const Row& row) {
    // The catalogue's folder holds nothing else: a file open there with
    // something in it means the catalogue is being written.
    const std::string name = std::string(row.term) + (row.error_to_a_file ? "-file" : "");
    const std::filesystem::path folder = dir_.path() / name;
    const std::filesystem::path answers = dir_.path() / (name + ".answers");
    const std::filesystem::path error = dir_.path() / (name + ".error");
    std::filesystem::create_directory(folder);
    const std::filesystem::path terminfo = dir_.path() / "terminfo";
    if (std::string_view(row.term) == "progress-padded" && !std::filesystem::exists(terminfo)) {
      WriteWholeFile(dir_.path() / "padded.src", kPaddedTerminal);
      const std::string compile =
          "tic -o '" + terminfo.string() + "' '" + (dir_.path() / "padded.src").string() + "'";
      EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
    }
    WriteWholeFile(answers, std::to_string(kEntries) + "\n9000\n10000\n");
    int master = -1;
    const winsize size = {30, 100, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      const int input = open(answers.c_str(), O_RDONLY);
      if (input < 0 || dup2(input, STDIN_FILENO) < 0 || close(input) != 0) _exit(120);
      if (row.error_to_a_file) {
        const int output = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || dup2(output, STDERR_FILENO) < 0 || close(output) != 0) _exit(121);
      }
      if (chdir(folder.c_str()) != 0) _exit(122);
      setenv("TERM", row.term, 1);
      setenv("TERMINFO", terminfo.c_str(), 1);  // the padded terminal's entry, else the system's
      ExecProgram(QUENBRASTILE_BINARY, {"--seed", kSeed});
      _exit(127);
    }
    Run run;
    EXPECT_GT(pid, 0) << "forkpty";
    EXPECT_TRUE(UntilWritingIn(pid, folder));
    kill(pid, SIGSTOP);
    EXPECT_TRUE(UntilProcessStopped(pid));
    // The program's clock goes on while it is stopped.
    std::this_thread::sleep_for(platform::ProgressLine::kFirstShownAfter +
                                std::chrono::milliseconds(200));
    kill(pid, SIGCONT);
    EXPECT_TRUE(ReadUntilClosed(master, run.terminal));
    EXPECT_EQ(WaitForExit(pid), Exited(0));
    close(master);
    run.error_file = ReadWholeFile(error);
    run.catalogue_digest = DigestOf(folder / "Quenbrastile.ssc");
    std::filesystem::remove(folder / "Quenbrastile.ssc");
    return run;
  }
};

TEST_F(ProgressAtATerminal, DrawnAndErasedOnlyAtACapableTerminalAndTheCatalogueTheSame) {
  const Row rows[] = {
      {"xterm-256color", true, false},  // standard error a file: no line, there or at the terminal
      {"xterm-256color", false, true},
      {"dumb", false, false},  // no clear-to-end-of-line
      {"progress-padded", false, true},
  };
  std::uint64_t first_digest = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.term) + (row.error_to_a_file ? ", standard error a file" : ""));
    const Run run = RunAtATerminal(row);
    EXPECT_EQ(run.error_file, "");
    if (first_digest == 0) first_digest = run.catalogue_digest;
    EXPECT_EQ(run.catalogue_digest, first_digest) << "a different catalogue for the same seed";
    if (!row.line_expected) {
      EXPECT_EQ(run.terminal.find("entries written"), std::string::npos) << run.terminal;
      continue;
    }
    const std::string count = std::to_string(kEntries);
    const std::string last_drawing = std::string(kLineStart) + count + " of " + count +
                                     " entries written (100%)" + std::string(kClearToEnd);
    const std::string erased = std::string(kLineStart) + std::string(kClearToEnd);
    // Drawn after the questions, and the last thing the terminal got is the
    // whole count, then the erase: the screen is left as it was.
    const std::size_t first = run.terminal.find(" entries written (");
    ASSERT_NE(first, std::string::npos) << run.terminal;
    EXPECT_LT(run.terminal.find(kThirdPrompt), first) << run.terminal;
    EXPECT_TRUE(run.terminal.ends_with(last_drawing + erased)) << run.terminal;
  }
}

// The program as a shell runs a job, at a terminal of its own: in a process
// group of its own in the terminal's foreground, its parent the session's
// leader, which waits for it and ends as it does. A group with no parent in
// its session would be orphaned, and the kernel drops the stops typed at it.
// The terminal's master is read in packet mode, so that the test sees when
// the terminal's output has been stopped (Ctrl-S) and started again.
class ProgressOfAJob : public PosixEndToEndTest {
 protected:
  std::filesystem::path Folder() const { return dir_.path() / "job"; }

  void Start() {
    // The catalogue's folder holds nothing else, so that a file open there
    // with something in it is the catalogue being written.
    std::filesystem::create_directory(Folder());
    const std::string folder = Folder().string();
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const winsize size = {30, 100, 0, 0};
    leader_ = forkpty(&master_, nullptr, nullptr, &size);
    if (leader_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm-256color", 1);
      const pid_t program = fork();
      if (program == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
        tcsetpgrp(STDERR_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        ExecProgram(QUENBRASTILE_BINARY, {"--seed", kSeed});
        _exit(127);
      }
      setpgid(program, program);
      if (write(report[1], &program, sizeof program) != sizeof program) _exit(126);
      int status = 0;
      while (waitpid(program, &status, 0) < 0) {
        if (errno != EINTR) _exit(125);
      }
      if (WIFSIGNALED(status)) {
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
      }
      _exit(WEXITSTATUS(status));
    }
    close(report[1]);
    ASSERT_GT(leader_, 0) << "forkpty";
    ASSERT_EQ(read(report[0], &program_, sizeof program_), static_cast<ssize_t>(sizeof program_));
    close(report[0]);
    int packets = 1;
    ASSERT_EQ(ioctl(master_, TIOCPKT, &packets), 0);
  }

  // Started, its answers typed at the terminal as a person would, and
  // brought to the moment its line is due with the terminal's
  // output stopped: the program's next report draws the line and waits in
  // that write until Type(kStartOutput). Held stopped for longer than the
  // line waits for (the program's clock goes on meanwhile), so the line is
  // due however fast the machine writes.
  void StartWithTheLineDue() {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::pair<std::string_view, std::string> answers[] = {
        {kFirstPrompt, std::to_string(kEntries) + "\n"},
        {kSecondPrompt, "9000\n"},
        {kThirdPrompt, "10000\n"}};
    for (const auto& [question, answer] : answers) {
      ASSERT_TRUE(Shows(question));
      Type(answer);
    }
    ASSERT_TRUE(UntilWritingIn(program_, Folder()));
    kill(program_, SIGSTOP);
    ASSERT_TRUE(UntilProcessStopped(program_));
    Type("\x13");  // Ctrl-S
    ASSERT_TRUE(ReadUntil([this] { return output_stopped_; }, "the terminal's output stopped"));
    std::this_thread::sleep_for(platform::ProgressLine::kFirstShownAfter +
                                std::chrono::milliseconds(200));
    kill(program_, SIGCONT);
  }

  static constexpr std::string_view kStartOutput = "\x11";  // Ctrl-Q

  // Waits until the program is held in a write to standard error, as the
  // kernel lists its system call: with the output stopped, the line's.
  ::testing::AssertionResult UntilDrawingTheLine() const {
    const std::string file = "/proc/" + std::to_string(program_) + "/syscall";
    const std::string writing = std::to_string(SYS_write) + " 0x2 ";
    return testing::Until("a write to standard error, held", [&](std::string& seen) {
      seen = ReadWholeFile(file);
      if (seen.empty()) return Look::kRuledOut;  // gone
      return seen.starts_with(writing) ? Look::kReached : Look::kNotYet;
    });
  }

  void Type(std::string_view text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads the terminal until `done` holds, or the terminal closes; or says
  // after kPatience what it waited for and what it saw.
  template <typename Done>
  ::testing::AssertionResult ReadUntil(Done done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd = {master_, POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      char buffer[4096];
      const ssize_t got = ready > 0 ? read(master_, buffer, sizeof buffer) : 0;
      if (got <= 0) {
        closed_ = ready > 0;
        if (done()) break;
        return ::testing::AssertionFailure()
               << (ready == 0 ? "waited " + std::to_string(kPatience.count()) + " s"
                              : std::string("the terminal closed while waiting"))
               << " for " << what << "; the terminal got: " << Escaped(shown_);
      }
      if (buffer[0] == TIOCPKT_DATA) {
        shown_.append(buffer + 1, static_cast<std::size_t>(got - 1));
      } else {
        if ((buffer[0] & TIOCPKT_STOP) != 0) output_stopped_ = true;
        if ((buffer[0] & TIOCPKT_START) != 0) output_stopped_ = false;
      }
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Shows(std::string_view text, std::size_t from = 0) {
    std::string what = Escaped(text);
    what.insert(0, 1, '"').push_back('"');
    return ReadUntil([&] { return shown_.find(text, from) != std::string::npos; }, what);
  }

  ::testing::AssertionResult UntilClosed() {
    return ReadUntil([this] { return closed_; }, "the terminal to close");
  }

  static std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
      if (c == '\x1b') {
        escaped += "\\e";
      } else if (c == '\r') {
        escaped += "\\r";
      } else if (c == '\n') {
        escaped += "\\n";
      } else {
        escaped += c;
      }
    }
    return escaped;
  }

  // A test that failed midway leaves no job behind.
  void TearDown() override {
    if (leader_ > 0 && !ended_) {
      kill(program_, SIGKILL);
      WaitForExit(leader_);
    }
    if (master_ >= 0) close(master_);
  }

  Ending End() {
    ended_ = true;
    return WaitForExit(leader_);
  }

  int master_ = -1;
  pid_t leader_ = -1;
  pid_t program_ = -1;
  bool ended_ = false;
  std::string shown_;  // all the terminal showed
  bool output_stopped_ = false;
  bool closed_ = false;
};

const std::string kErased = std::string(kLineStart) + std::string(kClearToEnd);
constexpr std::string_view kDrawn = " of 1000000 entries written (";

// Ctrl-Z while the line is up: the line goes before the program stops, so
// the shell's notice finds a clean line, and comes back with the continue;
// the run then ends as if never stopped.
TEST_F(ProgressOfAJob, CtrlZErasesTheLineBeforeTheStopAndTheContinueDrawsItAgain) {
  static_assert(kEntries == 1000000);
  ASSERT_NO_FATAL_FAILURE(StartWithTheLineDue());
  Type(std::string("\x1a") + std::string(kStartOutput));  // Ctrl-Z, typed as the line is drawn
  ASSERT_TRUE(UntilProcessStopped(program_));
  // Stopped, it writes nothing more: the erase came before the stop.
  ASSERT_TRUE(Shows(kDrawn));
  ASSERT_TRUE(Shows(kErased, shown_.find(kDrawn))) << "the line stayed up through the stop";
  const std::size_t stopped_at = shown_.size();
  kill(program_, SIGCONT);
  EXPECT_TRUE(Shows(std::string(kLineStart), stopped_at));
  EXPECT_TRUE(Shows(kDrawn, stopped_at)) << "the line did not come back after the continue";
  ASSERT_TRUE(UntilClosed());
  EXPECT_EQ(End(), Exited(0));
  EXPECT_TRUE(shown_.ends_with(kErased)) << Escaped(shown_);
  // The whole catalogue: byte for byte what a run left alone writes for the seed.
  const std::filesystem::path alone = dir_.path() / "alone";
  std::filesystem::create_directory(alone);
  const std::string answers = std::to_string(kEntries) + "\n9000\n10000\n";
  EXPECT_EQ(RunProgram(alone, answers, {"--seed", kSeed}).ending, Exited(0));
  EXPECT_EQ(DigestOf(Folder() / "Quenbrastile.ssc"), DigestOf(alone / "Quenbrastile.ssc"));
}

// An interrupt typed while the line is up: the terminal echoed ^C where the
// cursor was, the erase takes the line away with it, and the message
// follows on that same, now empty line, with no empty line left above it.
TEST_F(ProgressOfAJob, AnInterruptErasesTheLineAndItsMessageTakesThatLine) {
  ASSERT_NO_FATAL_FAILURE(StartWithTheLineDue());
  ASSERT_TRUE(UntilDrawingTheLine());
  // Stopped in the middle of drawing, so the interrupt typed now comes
  // while the line is up, whatever the machine's speed.
  kill(program_, SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(program_));
  Type("\x03");  // Ctrl-C, which also starts the terminal's output again
  ASSERT_TRUE(Shows("^C"));
  kill(program_, SIGCONT);
  ASSERT_TRUE(UntilClosed());
  EXPECT_EQ(End(), KilledBy(SIGINT));
  const std::string message = std::string(platform::kStoppedBy) + "SIGINT";
  EXPECT_LT(shown_.find(kDrawn), shown_.find(message)) << Escaped(shown_);
  EXPECT_NE(shown_.find(kErased + message), std::string::npos)
      << "the message must follow the erase at once: " << Escaped(shown_);
  // A line ended after the line's last drawing and before the erase would
  // leave the line up, ^C and all, above an erased empty line.
  const std::size_t last_drawn = shown_.rfind(kDrawn, shown_.find(message));
  EXPECT_GT(shown_.find('\n', last_drawn), shown_.find(message))
      << "a line ended between the line and the message: " << Escaped(shown_);
  EXPECT_FALSE(std::filesystem::exists(Folder() / "Quenbrastile.ssc"));
  EXPECT_TRUE(std::filesystem::is_empty(Folder())) << "a temporary file was left";
}

}  // namespace
}  // namespace quenbrastile::testing
