// The built program at a real terminal (a pseudo-terminal), alone and under
// an interactive shell's job control.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

// At a terminal: reads what the program shows until `until` appears, at or
// after `from` in what has been shown.
bool ReadUntil(int master, std::string& shown, const std::string& until, std::size_t from = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shown.find(until, from) == std::string::npos) {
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
  pid_t Start(int& master, const char* term = "xterm-256color") {
    const pid_t pid = ForkAtATerminal(master, term);
    if (pid == 0) {
      execl(QUENBRASTILE_BINARY, "quenbrastile", static_cast<char*>(nullptr));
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
    const pid_t pid = Start(master, term);
    std::string shown;
    EXPECT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
    Type(master, "\x04");
    ReadUntil(master, shown, "no catalogue written");
    EXPECT_EQ(WaitForExit(pid), Exited(1));
    close(master);
    return shown;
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
  EXPECT_EQ(WaitForExit(pid), Exited(0));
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
    EXPECT_EQ(WaitForExit(pid), KilledBy(signal_number));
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
  const std::string shown = EndInputAtTheFirstPrompt("xterm-256color");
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
  EXPECT_EQ(WaitForExit(pid), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// The terminals users have: a capable one, a dumb one, and none named.
constexpr const char* kTerms[] = {"xterm-256color", "dumb", nullptr};

bool IsCapable(const char* term) { return term != nullptr && std::strcmp(term, "dumb") != 0; }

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
  bool Command(const std::string& command) {
    const std::size_t from = shown_.size();
    Type(master_, command + "\n");
    return ReadUntil(master_, shown_, "$ ", from + command.size());
  }

  // Waits until the job has stopped at its read, asking the shell as it goes.
  bool UntilStopped() {
    for (int tries = 0; tries < 100; ++tries) {
      const std::size_t from = shown_.size();
      if (!Command("jobs")) return false;
      if (shown_.find("Stopped", from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Waits for the shell's word that the job stopped, and its next prompt, so
  // that no late notice passes for the answer to the next question.
  bool UntilTheShellSaysStopped(std::size_t from) {
    if (!ReadUntil(master_, shown_, "Stopped", from)) return false;
    return ReadUntil(master_, shown_, "$ ", shown_.find("Stopped", from));
  }

  // Brings the job back and waits for `question` to be shown again, on its
  // own screen at a capable terminal.
  bool ForegroundShows(const char* term, const char* question) {
    const std::size_t from = shown_.size();
    Type(master_, "fg\n");
    const std::string again = IsCapable(term) ? std::string(kClearWindow) + question : question;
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
    ASSERT_TRUE(ReadUntil(master_, shown_, "$ ", from + answers.size())) << shown_;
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

  static constexpr const char* kClearWindow = "\x1b[H\x1b[2J";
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
    ASSERT_TRUE(ReadUntil(master_, shown_, "$ ")) << shown_;
    ASSERT_TRUE(Command(std::string(QUENBRASTILE_BINARY) + " &"));
    ASSERT_TRUE(UntilStopped()) << shown_;
    EXPECT_EQ(shown_.find(kEnterWindow), std::string::npos)
        << "the screen came on in the background";
    EXPECT_EQ(shown_.find(kFirstPrompt), std::string::npos) << "prompted from the background";

    ASSERT_TRUE(ForegroundShows(term, kFirstPrompt)) << shown_;
    Type(master_, "2\n");
    ASSERT_TRUE(ReadUntil(master_, shown_, kSecondPrompt)) << shown_;

    // Ctrl-Z, then bg: stopped again at the read, and the terminal is the shell's.
    const std::size_t before_stop = shown_.size();
    Type(master_, "\x1a");
    ASSERT_TRUE(UntilTheShellSaysStopped(before_stop)) << shown_;
    if (IsCapable(term)) {
      EXPECT_NE(shown_.find(kLeaveWindow, before_stop), std::string::npos);
    }
    const std::size_t after_bg = shown_.size();
    ASSERT_TRUE(Command("bg"));
    ASSERT_TRUE(UntilStopped()) << shown_;
    EXPECT_EQ(shown_.find(kSecondPrompt, after_bg), std::string::npos)
        << "prompted from the background";

    ASSERT_TRUE(ForegroundShows(term, kSecondPrompt)) << shown_.substr(after_bg);
    Finish("9000\n10000\n", 2);
  }
}

// A stop sent from elsewhere cannot be caught, and the shell's notices land
// where the question was; the continue that follows shows it again.
TEST_F(UnderAShell, AfterAStopFromElsewhereTheQuestionIsShownAgain) {
  for (const char* term : kTerms) {
    SCOPED_TRACE(term ? term : "no TERM");
    StartShell(term);
    ASSERT_TRUE(ReadUntil(master_, shown_, "$ ")) << shown_;
    Type(master_, std::string(QUENBRASTILE_BINARY) + "\n");
    ASSERT_TRUE(ReadUntil(master_, shown_, kFirstPrompt)) << shown_;
    Type(master_, "4\n");
    ASSERT_TRUE(ReadUntil(master_, shown_, kSecondPrompt)) << shown_;
    const std::size_t before_stop = shown_.size();
    const pid_t program = ChildOfTheShell();
    ASSERT_GT(program, 0);
    kill(program, SIGSTOP);
    ASSERT_TRUE(UntilTheShellSaysStopped(before_stop)) << shown_;
    ASSERT_TRUE(ForegroundShows(term, kSecondPrompt)) << shown_.substr(before_stop);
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

TEST_F(AtATerminal, ADumbTerminalGetsPlainPrompts) {
  int master = -1;
  const pid_t pid = Start(master, "dumb");
  std::string shown;
  ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
  Type(master, "1\n9000\n10000\n");
  ReadUntil(master, shown, kThirdPrompt);
  EXPECT_EQ(WaitForExit(pid), Exited(0));
  close(master);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "escape sequences sent to a dumb terminal";
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

// The terminal echoes a typed Ctrl-C as ^C where the cursor stands; the
// message starts a line of its own after it, and after a kill(2), which
// leaves no mark, no blank line comes before it.
TEST_F(AtATerminal, TheInterruptMessageStartsALineOfItsOwn) {
  const struct {
    const char* term;
    bool at_prompt;  // or while the catalogue is written
    bool typed;      // Ctrl-C, or SIGINT sent from elsewhere
    const char* before_message;
  } cases[] = {
      {"xterm-256color", false, true, "^C\r\n"},
      {"dumb", false, true, "^C\r\n"},
      {"dumb", true, true, "): ^C\r\n"},
      {"xterm-256color", false, false, "\x1b[?1049l"},  // back on the user's screen
      {"dumb", false, false, "10000\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.at_prompt ? " at a prompt" : " while writing") +
                 (c.typed ? ", typed" : ", sent"));
    int master = -1;
    const pid_t pid = Start(master, c.term);
    std::string shown;
    ASSERT_TRUE(ReadUntil(master, shown, kFirstPrompt)) << shown;
    if (!c.at_prompt) {
      // Answered as a user would, each when asked.
      Type(master, "3000000\n");
      ASSERT_TRUE(ReadUntil(master, shown, kSecondPrompt)) << shown;
      Type(master, "9000\n");
      ASSERT_TRUE(ReadUntil(master, shown, kThirdPrompt)) << shown;
      Type(master, "10000\n");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!WritingIn(pid, dir_.path()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (c.typed) {
      Type(master, "\x03");
    } else {
      kill(pid, SIGINT);
    }
    ReadUntil(master, shown, "no catalogue written");
    EXPECT_EQ(WaitForExit(pid), KilledBy(SIGINT));
    close(master);
    EXPECT_NE(shown.find(std::string(c.before_message) + StoppedBy("SIGINT").substr(0, 30)),
              std::string::npos)
        << shown;
    EXPECT_TRUE(DirectoryEntries().empty());
  }
}

}  // namespace
}  // namespace quenbrastile::testing
