// The built program at a real terminal (a pseudo-terminal), alone and under
// an interactive shell's job control.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

// What the terminal showed, control characters spelled out, for a message.
std::string Visible(std::string_view text) {
  std::string visible;
  for (const char c : text) {
    if (c == '\x1b') {
      visible += "\\e";
    } else if (c == '\r') {
      visible += "\\r";
    } else if (c == '\n') {
      visible += "\\n\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      visible.push_back('^');
      visible.push_back(static_cast<char>(c + '@'));
    } else {
      visible += c;
    }
  }
  return visible;
}

// At a terminal: reads what the program shows until `until` appears, at or
// after `from` in what has been shown; or says what it waited for and what
// it saw instead.
::testing::AssertionResult ReadUntil(int master, std::string& shown, const std::string& until,
                                     std::size_t from = 0) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (shown.find(until, from) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {master, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    char buffer[4096];
    const ssize_t got = ready > 0 ? read(master, buffer, sizeof buffer) : 0;
    if (got <= 0) {
      return ::testing::AssertionFailure()
             << (ready == 0 ? "waited " + std::to_string(kPatience.count()) + " s"
                            : std::string("the terminal closed while waiting"))
             << " for \"" << Visible(until) << "\"; shown since then:\n"
             << Visible(std::string_view(shown).substr(std::min(from, shown.size())));
    }
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  return ::testing::AssertionSuccess();
}

class AtATerminal : public PosixEndToEndTest {
 protected:
  // A child at a pseudo-terminal of its own, in the test's folder, with
  // TERM as `term` names it (none for nullptr); 0 in the child, which must exec.
  pid_t ForkAtATerminal(int& master, const char* term) const {
    const winsize size = {30, 100, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      if (term != nullptr) {
        setenv("TERM", term, 1);
      } else {
        unsetenv("TERM");
      }
    }
    return pid;
  }
  // The program as a shell runs a command: in a process group of its own,
  // in the terminal's foreground, its parent the session's leader, which
  // waits for it to end and ends the same way. A group whose parent stands
  // outside its session would be orphaned, and the kernel drops a stop
  // (Ctrl-Z) sent to an orphaned group.
  struct Job {
    pid_t waiter = -1;   // the session's leader: the test's child, to wait for
    pid_t program = -1;  // to send signals to and look at
  };
  // How the program starts, beyond its terminal.
  struct Setup {
    const char* term = "xterm-256color";
    const char* out = nullptr;       // standard output to this file in the test's folder
    const char* err = nullptr;       // standard error likewise
    const char* terminfo = nullptr;  // a folder of terminfo entries to look in first
    bool stop_ignored = false;       // SIGTSTP ignored, as `trap '' TSTP` leaves it
    // The session's leader lives through a hang-up, and ends as the program
    // does: the program must see the hang-up for itself.
    bool leader_outlives_hang_up = false;
  };
  Job Start(int& master, const char* term = "xterm-256color") {
    return Start(master, Setup{.term = term});
  }
  Job Start(int& master, const Setup& setup) {
    int report[2];
    EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
    Job job;
    job.waiter = ForkAtATerminal(master, setup.term);
    if (job.waiter == 0) {
      const pid_t program = fork();
      if (program == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);  // taking the foreground from the background
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        for (const auto& [file, fd] :
             {std::pair{setup.out, STDOUT_FILENO}, std::pair{setup.err, STDERR_FILENO}}) {
          if (file == nullptr) continue;
          const int opened = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (opened < 0 || dup2(opened, fd) != fd) _exit(121);
          close(opened);
        }
        if (setup.terminfo != nullptr) setenv("TERMINFO", setup.terminfo, 1);
        if (setup.stop_ignored) signal(SIGTSTP, SIG_IGN);
        ExecProgram(QUENBRASTILE_BINARY);
        _exit(127);
      }
      setpgid(program, program);
      if (setup.leader_outlives_hang_up) signal(SIGHUP, SIG_IGN);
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
    EXPECT_EQ(read(report[0], &job.program, sizeof job.program),
              static_cast<ssize_t>(sizeof job.program));
    close(report[0]);
    return job;
  }
  // The program as the terminal's session leader itself (`script -c`, a
  // terminal window that runs it in place of a shell): its process group is
  // orphaned, having no parent in the session outside it, and the kernel
  // discards the stops sent to it.
  pid_t StartOrphaned(int& master, const char* term) const {
    const pid_t pid = ForkAtATerminal(master, term);
    if (pid == 0) {
      ExecProgram(QUENBRASTILE_BINARY);
      _exit(127);
    }
    return pid;
  }
  static void Type(int master, const std::string& text) {
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Types Ctrl-D at the first prompt: what the terminal showed, up to the message.
  std::string EndInputAtTheFirstPrompt(const char* term) {
    int master = -1;
    const Job job = Start(master, term);
    std::string shown;
    EXPECT_TRUE(ReadUntil(master, shown, kFirstPrompt));
    Type(master, "\x04");
    EXPECT_TRUE(ReadUntil(master, shown, "no catalogue written"));
    EXPECT_EQ(WaitForExit(job.waiter), Exited(1));
    close(master);
    return shown;
  }
};

// The terminals users have: a capable one, a dumb one, and none named.
constexpr const char* kTerms[] = {"xterm-256color", "dumb", nullptr};

bool IsCapable(const char* term) { return term != nullptr && std::strcmp(term, "dumb") != 0; }

// A capability of a terminal as its terminfo entry spells it, from ncurses'
// own tput (-x: its clear alone, not the scrollback's too): the program
// must send the terminal's own sequences.
std::string Capability(const char* term, const char* name) {
  const std::string command = std::string("tput -x -T ") + term + " " + name;
  FILE* tput = popen(command.c_str(), "r");
  std::string sequence;
  char buffer[256];
  for (std::size_t got; tput && (got = fread(buffer, 1, sizeof buffer, tput)) > 0;) {
    sequence.append(buffer, got);
  }
  if (tput == nullptr || pclose(tput) != 0 || sequence.empty()) {
    ADD_FAILURE() << command << " gave nothing";
  }
  return sequence;
}

// The prompt screen at the capable terminal the tests use.
const std::string kClearWindow = Capability("xterm-256color", "clear");
const std::string kEnterWindow = Capability("xterm-256color", "smcup") + kClearWindow;
const std::string kLeaveWindow = Capability("xterm-256color", "rmcup");

TEST_F(AtATerminal, PromptsInTheirOwnScreenAndGivesTheTerminalBack) {
  int master = -1;
  const Job job = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
  Type(master, "2\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt));
  Type(master, "9000\n");
  ASSERT_TRUE(ReadUntil(master, shown, kThirdPrompt));
  Type(master, "10000\n");
  EXPECT_TRUE(ReadUntil(master, shown, kLeaveWindow));
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);

  EXPECT_EQ(shown.rfind(kEnterWindow, 0), 0u) << "the window is not the first thing shown";
  const std::size_t third = shown.find(kThirdPrompt);
  EXPECT_NE(shown.find(kLeaveWindow, third), std::string::npos);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

TEST_F(AtATerminal, AnInterruptedPromptGivesTheTerminalBackAndWritesNothing) {
  for (int signal_number : {SIGINT, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(signal_number);
    PutEarlierCatalogue();
    int master = -1;
    const Job job = Start(master);
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
    Type(master, "1000\n");
    ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt));
    kill(job.program, signal_number);
    EXPECT_TRUE(ReadUntil(master, shown, "no catalogue written"));
    EXPECT_EQ(WaitForExit(job.waiter), KilledBy(signal_number));
    close(master);
    const std::size_t left = shown.find(kLeaveWindow);
    ASSERT_NE(left, std::string::npos) << "the terminal was left in the prompt screen";
    EXPECT_NE(shown.find("stopped by", left), std::string::npos)
        << "the message went to the lost screen";
    EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

TEST_F(AtATerminal, EndOfInputAtAPromptGivesTheTerminalBackBeforeTheMessage) {
  const std::string shown = EndInputAtTheFirstPrompt("xterm-256color");
  const std::size_t left = shown.find(kLeaveWindow);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(shown.find("input ended", left), std::string::npos);
  EXPECT_TRUE(DirectoryEntries().empty());
}

TEST_F(AtATerminal, StoppingGivesTheTerminalBackAndGoingOnShowsThePromptAgain) {
  int master = -1;
  const Job job = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
  Type(master, "3\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt));
  const std::size_t before_stop = shown.size();
  kill(job.program, SIGTSTP);
  // The screen is left before the stop, so only the stop itself says that
  // a continue now finds the program stopped.
  ASSERT_TRUE(UntilProcessStopped(job.program));
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow, before_stop))
      << "the terminal stayed in the prompt screen";
  kill(job.program, SIGCONT);
  const std::string again = kEnterWindow + kSecondPrompt;
  ASSERT_TRUE(ReadUntil(master, shown, again, before_stop));
  EXPECT_LT(shown.find(kLeaveWindow, before_stop), shown.find(again, before_stop));
  Type(master, "9000\n10000\n");
  EXPECT_TRUE(ReadUntil(master, shown, std::string(kThirdPrompt)));
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// A continue sent right behind a stop, before the stop can take hold, leaves
// the program running, as it would a program that kept the default action:
// every pair ends with the question shown again and the program still
// taking answers.
TEST_F(AtATerminal, AContinueRightBehindAStopLeavesTheProgramAsking) {
  constexpr int kPairs = 300;  // per gap: the race was lost about once in four from a shell
  const std::chrono::microseconds gaps[] = {
      std::chrono::microseconds(0), std::chrono::microseconds(2), std::chrono::microseconds(5),
      std::chrono::microseconds(10), std::chrono::microseconds(1000)};
  int master = -1;
  const Job job = Start(master);
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
  for (const auto gap : gaps) {
    for (int pair = 0; pair < kPairs; ++pair) {
      SCOPED_TRACE("a gap of " + std::to_string(gap.count()) + " us, pair " + std::to_string(pair));
      const std::size_t before = shown.size();
      kill(job.program, SIGTSTP);
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      kill(job.program, SIGCONT);
      // Shown again only by the continue's handler, once the program runs on.
      ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt, before))
          << "the program's state: " << StateOf(job.program) << " (T is stopped)";
    }
  }
  Type(master, "1\n9000\n10000\n");
  EXPECT_TRUE(ReadUntil(master, shown, kThirdPrompt));
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

// The program under an interactive shell's job control, at a terminal of the
// kind `term` names.
class UnderAShell : public AtATerminal {
 protected:
  void StartShell(const char* term) {
    shell_ = ForkAtATerminal(master_, term);
    if (shell_ == 0) {
      setenv("PS1", "$ ", 1);
      execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
    shown_.clear();
  }

  // Types a command and waits for the shell to take the next one.
  ::testing::AssertionResult Command(const std::string& command) {
    const std::size_t from = shown_.size();
    Type(master_, command + "\n");
    return ReadUntil(master_, shown_, "$ ", from + command.size());
  }

  // Waits until the job has stopped at its read, as the kernel lists it,
  // and then until the shell knows it too, so that `fg` and `bg` find it
  // stopped.
  ::testing::AssertionResult UntilStopped() {
    const pid_t program = ChildOfTheShell();
    if (program <= 0) return ::testing::AssertionFailure() << "the shell has no job running";
    if (auto stopped = UntilProcessStopped(program); !stopped)
      return stopped << "; shown:\n" << Visible(shown_);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t from = shown_.size();
      if (auto typed = Command("jobs"); !typed) return typed;
      if (shown_.find("Stopped", from) != std::string::npos) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the job stopped, yet the shell never listed it so:\n"
                                         << Visible(shown_);
  }

  // Waits for the shell's word that the job stopped, and its next prompt, so
  // that no late notice passes for the answer to the next question.
  ::testing::AssertionResult UntilTheShellSaysStopped(std::size_t from) {
    if (auto said = ReadUntil(master_, shown_, "Stopped", from); !said) return said;
    return ReadUntil(master_, shown_, "$ ", shown_.find("Stopped", from));
  }

  // Brings the job back and waits for `question` to be shown again, on its
  // own screen at a capable terminal.
  ::testing::AssertionResult ForegroundShows(const char* term, const char* question) {
    const std::size_t from = shown_.size();
    Type(master_, "fg\n");
    const std::string again = IsCapable(term) ? kClearWindow + question : question;
    return ReadUntil(master_, shown_, again, from);
  }

  // The job the shell runs: the shell's one child, as the kernel lists it.
  pid_t ChildOfTheShell() const {
    const std::string shell = std::to_string(shell_);
    const std::string children = ReadWholeFile("/proc/" + shell + "/task/" + shell + "/children");
    return children.empty() ? -1 : std::stoi(children);
  }

  void Finish(const std::string& answers, long count) {
    const std::size_t from = shown_.size();
    Type(master_, answers);
    ASSERT_TRUE(ReadUntil(master_, shown_, "$ ", from + answers.size()));
    Type(master_, "exit\n");
    EXPECT_EQ(WaitForExit(std::exchange(shell_, -1)), Exited(0));
    close(master_);
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), count, 9000, 10000), "");
  }

  // A shell a failed step left behind goes with its test.
  void TearDown() override {
    if (shell_ <= 0) return;
    kill(shell_, SIGKILL);
    WaitForExit(shell_);
    close(master_);
  }

  int master_ = -1;
  pid_t shell_ = -1;
  std::string shown_;
};

// In the background the program leaves the terminal alone and stops at its
// first read; brought to the foreground, it shows the question it waits on.
TEST_F(UnderAShell, InTheBackgroundNothingIsAskedUntilTheForeground) {
  for (const char* term : kTerms) {
    SCOPED_TRACE(term ? term : "no TERM");
    StartShell(term);
    ASSERT_TRUE(ReadUntil(master_, shown_, "$ "));
    ASSERT_TRUE(Command(ProgramCommand() + " &"));
    ASSERT_TRUE(UntilStopped());
    EXPECT_EQ(shown_.find(kEnterWindow), std::string::npos)
        << "the screen came on in the background";
    EXPECT_EQ(shown_.find(kFirstPrompt), std::string::npos) << "prompted from the background";

    ASSERT_TRUE(ForegroundShows(term, kFirstPrompt));
    Type(master_, "2\n");
    ASSERT_TRUE(ReadUntil(master_, shown_, kSecondPrompt));

    // Ctrl-Z, then bg: stopped again at the read, and the terminal is the shell's.
    const std::size_t before_stop = shown_.size();
    Type(master_, "\x1a");
    ASSERT_TRUE(UntilTheShellSaysStopped(before_stop));
    if (IsCapable(term)) {
      EXPECT_NE(shown_.find(kLeaveWindow, before_stop), std::string::npos);
    }
    const std::size_t after_bg = shown_.size();
    ASSERT_TRUE(Command("bg"));
    ASSERT_TRUE(UntilStopped());
    EXPECT_EQ(shown_.find(kSecondPrompt, after_bg), std::string::npos)
        << "prompted from the background";

    ASSERT_TRUE(ForegroundShows(term, kSecondPrompt));
    Finish("9000\n10000\n", 2);
  }
}

// A stop sent from elsewhere cannot be caught, and the shell's notices land
// where the question was; the continue that follows shows it again.
TEST_F(UnderAShell, AfterAStopFromElsewhereTheQuestionIsShownAgain) {
  for (const char* term : kTerms) {
    SCOPED_TRACE(term ? term : "no TERM");
    StartShell(term);
    ASSERT_TRUE(ReadUntil(master_, shown_, "$ "));
    Type(master_, ProgramCommand() + "\n");
    ASSERT_TRUE(ReadUntil(master_, shown_, kFirstPrompt));
    Type(master_, "4\n");
    ASSERT_TRUE(ReadUntil(master_, shown_, kSecondPrompt));
    const std::size_t before_stop = shown_.size();
    const pid_t program = ChildOfTheShell();
    ASSERT_GT(program, 0);
    kill(program, SIGSTOP);
    ASSERT_TRUE(UntilTheShellSaysStopped(before_stop));
    ASSERT_TRUE(ForegroundShows(term, kSecondPrompt));
    Finish("9000\n10000\n", 4);
  }
}

// Standard output and error share the terminal: the message must not land
// on the line of the prompt that was waiting.
TEST_F(AtATerminal, AMessageAfterAPlainPromptStartsOnALineOfItsOwn) {
  const std::string shown = EndInputAtTheFirstPrompt("dumb");
  EXPECT_NE(shown.find(std::string(kFirstPrompt) + "\r\nquenbrastile: input ended"),
            std::string::npos)
      << shown;
}

// A terminal that is not the program's controlling one (`su user -c` starts
// the command in a session of its own) can neither stop the program nor
// hold it back: every question shows, on the prompt screen where it can.
TEST_F(AtATerminal, ATerminalThatIsNotTheControllingOneIsAskedAllTheSame) {
  for (const char* term : {"xterm-256color", "dumb"}) {
    SCOPED_TRACE(term);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();  // a session with no controlling terminal
      for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
      close(slave);
      close(master);
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      setenv("TERM", term, 1);
      ExecProgram(QUENBRASTILE_BINARY);
      _exit(127);
    }
    close(slave);
    std::string shown;
    for (const auto& [prompt, answer] :
         {std::pair{kFirstPrompt, "2\n"}, std::pair{kSecondPrompt, "9000\n"},
          std::pair{kThirdPrompt, "10000\n"}}) {
      ASSERT_TRUE(ReadUntil(master, shown, prompt, shown.size()));
      Type(master, answer);
    }
    EXPECT_EQ(WaitForExit(pid), Exited(0));
    close(master);
    EXPECT_EQ(shown.find(kEnterWindow) != std::string::npos, IsCapable(term)) << Visible(shown);
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
  }
}

// Typed, a bad answer is asked again, with the question's own example; each
// question keeps its place, and the run goes on to the catalogue.
TEST_F(AtATerminal, ABadTypedAnswerIsAskedAgainInTheQuestionsOwnTerms) {
  int master = -1;
  const Job job = Start(master, "dumb");
  std::string shown;
  const struct {
    const char* prompt;
    const char* bad;
    const char* explanation;
    const char* good;
  } questions[] = {
      {kFirstPrompt, "x", "Please type a whole number, for example 1000.", "3"},
      {kSecondPrompt, "9000.5", "Please type a whole number, for example 9000.", "1"},
      {kThirdPrompt, "99999999999", "Please type a whole number from -2147483648 to 2147483647.",
       "2"},
  };
  for (const auto& q : questions) {
    SCOPED_TRACE(q.prompt);
    const std::size_t from = shown.size();
    ASSERT_TRUE(ReadUntil(master, shown, q.prompt, from));
    Type(master, std::string(q.bad) + "\n");
    ASSERT_TRUE(ReadUntil(master, shown, std::string(q.explanation) + "\r\n" + q.prompt, from));
    Type(master, std::string(q.good) + "\n");
  }
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 1, 2), "");
}

// A terminal whose entry has no screen of its own (the Linux console of a
// small board), or no entry at all, is asked on plain lines: nothing of the
// user's screen is cleared, and the questions stay where they were asked.
TEST_F(AtATerminal, ATerminalWithNoScreenOfItsOwnGetsPlainPrompts) {
  for (const char* term : {"dumb", "linux", "no-such-terminal"}) {
    SCOPED_TRACE(term);
    int master = -1;
    const Job job = Start(master, term);
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
    Type(master, "1\n9000\n10000\n");
    EXPECT_TRUE(ReadUntil(master, shown, kThirdPrompt));
    EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
    close(master);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "escape sequences sent: " << Visible(shown);
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
  }
}

// The terminal echoes a typed Ctrl-C as ^C where the cursor stands; the
// message starts a line of its own after it, and after a kill(2), which
// leaves no mark, no blank line comes before it.
TEST_F(AtATerminal, TheInterruptMessageStartsALineOfItsOwn) {
  const struct {
    const char* term;
    bool at_prompt;  // or while the catalogue is written
    bool typed;      // Ctrl-C, or SIGINT sent from elsewhere
    std::string before_message;
  } cases[] = {
      {"xterm-256color", false, true, "^C\r\n"},
      {"dumb", false, true, "^C\r\n"},
      {"dumb", true, true, "): ^C\r\n"},
      {"xterm-256color", false, false, kLeaveWindow},  // back on the user's screen
      {"dumb", false, false, "10000\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.at_prompt ? " at a prompt" : " while writing") +
                 (c.typed ? ", typed" : ", sent"));
    int master = -1;
    const Job job = Start(master, c.term);
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
    if (!c.at_prompt) {
      // Answered as a user would, each when asked.
      Type(master, "3000000\n");
      ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt));
      Type(master, "9000\n");
      ASSERT_TRUE(ReadUntil(master, shown, kThirdPrompt));
      Type(master, "10000\n");
      ASSERT_TRUE(UntilWritingIn(job.program, dir_.path()));
    }
    if (c.typed) {
      Type(master, "\x03");
    } else {
      kill(job.program, SIGINT);
    }
    EXPECT_TRUE(ReadUntil(master, shown, "no catalogue written"));
    EXPECT_EQ(WaitForExit(job.waiter), KilledBy(SIGINT));
    close(master);
    EXPECT_NE(shown.find(std::string(c.before_message) + StoppedBy("SIGINT").substr(0, 30)),
              std::string::npos)
        << shown;
    EXPECT_TRUE(DirectoryEntries().empty());
  }
}

// Where the program is the terminal's session leader its process group is
// orphaned, and the kernel discards a stop: the screen given back for it
// comes back at once, with its question, and the answers go on.
TEST_F(AtATerminal, AStopTheKernelDiscardsGivesTheQuestionBackAtOnce) {
  int master = -1;
  const pid_t pid = StartOrphaned(master, "xterm-256color");
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
  Type(master, "3\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt));
  const std::size_t before_stop = shown.size();
  Type(master, "\x1a");
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow, before_stop));
  ASSERT_TRUE(
      ReadUntil(master, shown, kEnterWindow + kSecondPrompt, shown.find(kLeaveWindow, before_stop)))
      << "the question stayed away; the program's state: " << StateOf(pid);
  Type(master, "9000\n10000\n");
  EXPECT_EQ(WaitForExit(pid), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// Whether a signal is pending for the process as a whole, as the kernel lists it.
bool Pending(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
    }
  }
  return false;
}

// A stop request that came to the program ignored does nothing, and the
// screen is not left for it either.
TEST_F(AtATerminal, AStopRequestIgnoredFromTheStartLeavesTheScreenAlone) {
  int master = -1;
  const Job job = Start(master, Setup{.stop_ignored = true});
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
  Type(master, "3\n");
  ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt));
  const std::size_t before_stop = shown.size();
  kill(job.program, SIGTSTP);
  // Gone once the program has taken it, or never kept at all.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (Pending(job.program, SIGTSTP) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(Pending(job.program, SIGTSTP))
      << "the stop request stayed pending " << kPatience.count() << " s";
  Type(master, "9000\n");
  ASSERT_TRUE(ReadUntil(master, shown, kThirdPrompt, before_stop));
  EXPECT_EQ(shown.find(kLeaveWindow, before_stop), std::string::npos)
      << "the screen was left for a stop that does nothing:\n"
      << Visible(shown.substr(before_stop));
  Type(master, "10000\n");
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// The terminal keeps 4095 bytes of a line and drops what is typed past
// them but its end: a pasted answer that fills the line has lost its end,
// and is asked for again.
TEST_F(AtATerminal, AnAnswerThatFillsTheTerminalsLineIsTooLong) {
  int master = -1;
  const Job job = Start(master, "dumb");
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
  Type(master, std::string(4094, ' ') + "25\n");
  ASSERT_TRUE(ReadUntil(
      master, shown,
      std::string("Please type a shorter answer: at most 4094 characters.\r\n") + kFirstPrompt));
  Type(master, "2\n9000\n10000\n");
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

// An answer sent on with Ctrl-D, without its line end, is taken, and the
// next question starts a line of its own.
TEST_F(AtATerminal, AnAnswerEndedWithCtrlDIsTakenAndTheNextQuestionStartsALine) {
  int master = -1;
  const Job job = Start(master, "dumb");
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
  Type(master, "12\x04\x04");
  ASSERT_TRUE(ReadUntil(master, shown, std::string("12\r\n") + kSecondPrompt));
  Type(master, "9000\n10000\n");
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 12, 9000, 10000), "");
}

// Asked at a terminal with the output sent elsewhere (`quenbrastile >
// log.txt`): the questions are the terminal's all the same, on standard
// error where it is that terminal, else on the terminal itself.
TEST_F(AtATerminal, OutputSentElsewhereLeavesTheQuestionsAtTheTerminal) {
  for (const char* err : {static_cast<const char*>(nullptr), "err.txt"}) {
    SCOPED_TRACE(err == nullptr ? "standard error the terminal" : "standard error a file too");
    int master = -1;
    const Job job = Start(master, Setup{.out = "log.txt", .err = err});
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kEnterWindow + kFirstPrompt));
    for (const auto& [answer, next] :
         {std::pair{"2\n", kSecondPrompt}, std::pair{"x\n", "Please type a whole number"},
          std::pair{"9000\n", kThirdPrompt}}) {
      const std::size_t from = shown.size();
      Type(master, answer);
      ASSERT_TRUE(ReadUntil(master, shown, next, from));
    }
    Type(master, "10000\n");
    EXPECT_TRUE(ReadUntil(master, shown, kLeaveWindow, shown.find(kThirdPrompt)));
    EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
    close(master);
    EXPECT_EQ(ReadWholeFile(dir_.path() / "log.txt"), "");
    if (err != nullptr) {
      EXPECT_EQ(ReadWholeFile(dir_.path() / err), "");
    }
    EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
  }
}

// A terminfo entry may ask for delays ("$<5/>"), which come out as NUL
// bytes where the terminal has no other pad: the screen's sequences are
// sent whole all the same, with no NUL among them.
TEST_F(AtATerminal, PaddingInTheTerminalsEntryNeverCutsASequence) {
  const std::filesystem::path source = dir_.path() / "padded.ti";
  {
    std::ofstream entry(source);
    entry << "padded|a terminal whose entry pads its screen sequences,\n"
             "\tsmcup=\\E[?1049h$<5/>, rmcup=$<5/>\\E[?1049l, clear=$<3/>\\E[H\\E[2J,\n";
  }
  const std::filesystem::path entries = dir_.path() / "terminfo";
  const std::string compile = "tic -o " + entries.string() + " " + source.string();
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  int master = -1;
  const Job job = Start(master, Setup{.term = "padded", .terminfo = entries.c_str()});
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, std::string("\x1b[?1049h\x1b[H\x1b[2J") + kFirstPrompt));
  Type(master, "1\n9000\n10000\n");
  ASSERT_TRUE(ReadUntil(master, shown, kThirdPrompt));
  EXPECT_TRUE(ReadUntil(master, shown, "\x1b[?1049l", shown.find(kThirdPrompt)));
  EXPECT_EQ(WaitForExit(job.waiter), Exited(0));
  close(master);
  EXPECT_EQ(shown.find('\0'), std::string::npos) << Visible(shown);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

// The terminal hangs up at a question (its window closed): the program
// ends by the hang-up's signal, with its one line and nothing else.
TEST_F(AtATerminal, AHangUpAtAQuestionSaysOneThing) {
  for (const char* term : {"xterm-256color", "dumb"}) {
    SCOPED_TRACE(term);
    int master = -1;
    const Job job =
        Start(master, Setup{.term = term, .err = "err.txt", .leader_outlives_hang_up = true});
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt));
    close(master);
    EXPECT_EQ(WaitForExit(job.waiter), KilledBy(SIGHUP));
    EXPECT_EQ(ReadWholeFile(dir_.path() / "err.txt"), StoppedBy("SIGHUP"));
  }
}

}  // namespace
}  // namespace quenbrastile::testing
