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
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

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
    setenv("PS1", "$ ", 1);
    execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  // Waits until the job has stopped at its read, asking the shell as it goes.
  const auto until_stopped = [&] {
    for (int tries = 0; tries < 100; ++tries) {
      const std::size_t from = shown.size();
      Type(master, "jobs\n");
      if (!ReadUntil(master, shown, "$ ", from)) return false;
      if (shown.find("Stopped", from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };

  Type(master, std::string(QUENBRASTILE_BINARY) + " &\n");
  ASSERT_TRUE(until_stopped()) << shown;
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
  Type(master, "\x1a");
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow, before_stop)) << shown;
  ASSERT_TRUE(ReadUntil(master, shown, "Stopped", before_stop)) << shown;
  ASSERT_TRUE(ReadUntil(master, shown, "$ ", shown.find("Stopped", before_stop))) << shown;
  const std::size_t after_bg = shown.size();
  Type(master, "bg\n");
  ASSERT_TRUE(ReadUntil(master, shown, "&", after_bg)) << shown;
  ASSERT_TRUE(ReadUntil(master, shown, "$ ", shown.find("&", after_bg))) << shown;
  ASSERT_TRUE(until_stopped()) << shown;
  EXPECT_EQ(shown.find(kEnterWindow, after_bg), std::string::npos)
      << "the screen came on in the background";

  Type(master, "fg\n");
  ASSERT_TRUE(ReadUntil(master, shown, std::string(kEnterWindow) + kSecondPrompt)) << shown;
  Type(master, "9000\n10000\n");
  ASSERT_TRUE(ReadUntil(master, shown, kLeaveWindow)) << shown;
  Type(master, "exit\n");
  EXPECT_EQ(WaitForExit(shell), Exited(0));
  close(master);
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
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

}  // namespace
}  // namespace quenbrastile::testing
