// The built program at a real terminal (a pseudo-terminal), alone and under
// an interactive shell's job control.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// What `text` holds from `from` on.
std::string Since(const std::string& text, std::size_t from) {
  return text.substr(std::min(from, text.size()));
}

// The program as a shell's job at a terminal of the kind `term` names (none
// for nullptr), with `before_exec` staged for it.
Launch AsAJob(const char* term = "xterm-256color", std::function<int()> before_exec = {}) {
  return Launch{.terminal = Terminal{.term = term, .role = Terminal::Role::kJob},
                .before_exec = std::move(before_exec)};
}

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

// The prompt screen at the capable terminal the tests use, read when a test
// first needs it.
struct Screen {
  std::string clear, enter, leave;
};
const Screen& CapableScreen() {
  static const Screen screen = [] {
    const std::string clear = Capability("xterm-256color", "clear");
    return Screen{clear, Capability("xterm-256color", "smcup") + clear,
                  Capability("xterm-256color", "rmcup")};
  }();
  return screen;
}

// Types Ctrl-D at the first prompt: `shown` is what the terminal showed.
::testing::AssertionResult EndInputAtTheFirstPrompt(const std::filesystem::path& directory,
                                                    const char* term, std::string& shown) {
  Running running(directory, AsAJob(term));
  auto steps = running.Shows(kFirstPrompt);
  if (steps) steps = running.Type("\x04");
  if (steps) steps = running.Shows("no catalogue written");
  const Outcome outcome = running.End();
  shown = outcome.out;
  if (!steps) return steps;
  if (outcome.ending != Exited(1)) {
    return ::testing::AssertionFailure()
           << "ended with " << ::testing::PrintToString(outcome.ending) << ", not status 1";
  }
  return ::testing::AssertionSuccess();
}

using AtATerminal = PosixEndToEndTest;

TEST_F(AtATerminal, PromptsInTheirOwnScreenAndGivesTheTerminalBack) {
  const Screen& screen = CapableScreen();
  Running running(dir_.path(), AsAJob());
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  ASSERT_TRUE(running.Type("2\n"));
  ASSERT_TRUE(running.Shows(kSecondPrompt));
  ASSERT_TRUE(running.Type("9000\n"));
  ASSERT_TRUE(running.Shows(kThirdPrompt));
  ASSERT_TRUE(running.Type("10000\n"));
  EXPECT_TRUE(running.Shows(screen.leave));
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0));

  EXPECT_THAT(outcome.out, StartsWith(screen.enter)) << "the window is not the first thing shown";
  EXPECT_EQ(Since(outcome.out, outcome.out.find(kThirdPrompt)),
            kThirdPrompt + std::string("10000\r\n") + screen.leave + ClosingLine(2, dir_.path()) +
                "\r\n");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

// Answers typed at a terminal end the run with one line where the
// questions were, once their screen has gone: how many bodies, the
// catalogue in full however its folder was given, and the restart Celestia
// needs; a name spelled out where the locale cannot show it.
struct ClosingRow {
  std::string name;
  const char* term;
  const char* count;
  std::vector<std::string> arguments;
  const char* locale;
  const char* folder;  // where the catalogue goes, in the test's folder
  const char* shown;   // how the program shows that folder; nullptr: as it is
  friend void PrintTo(const ClosingRow& row, std::ostream* out) { *out << row.name; }
};

class TheClosingLine : public PosixEndToEndTest,
                       public ::testing::WithParamInterface<ClosingRow> {};

TEST_P(TheClosingLine, NamesTheCountAndTheCatalogueInFull) {
  const ClosingRow& row = GetParam();
  for (const char* folder : {"sub", "extras", "Zus\xc3\xa4tze"}) {
    std::filesystem::create_directory(dir_.path() / folder);
  }
  std::filesystem::create_directory_symlink("extras", dir_.path() / "link");
  Launch launch = AsAJob(row.term);
  launch.arguments = row.arguments;
  launch.environment = {std::string("LC_ALL=") + row.locale};
  Running running(dir_.path(), launch);
  for (const auto& [question, answer] :
       {std::pair{kFirstPrompt, row.count}, std::pair{kSecondPrompt, "9000"},
        std::pair{kThirdPrompt, "10000"}}) {
    ASSERT_TRUE(running.Shows(question, running.out().size()));
    ASSERT_TRUE(running.Type(std::string(answer) + "\n"));
  }
  const Outcome outcome = running.End();
  ASSERT_EQ(outcome.ending, Exited(0)) << Spelled(outcome.out);
  const long count = std::stol(row.count);
  const std::filesystem::path folder = dir_.path() / row.folder;
  const std::string line =
      row.shown == nullptr
          ? ClosingLine(count, folder)
          : ClosingLine(count, folder,
                        std::filesystem::canonical(dir_.path()).string() + "/" + row.shown);
  EXPECT_EQ(Since(outcome.out, outcome.out.rfind(kThirdPrompt)),
            kThirdPrompt + std::string("10000\r\n") +
                (IsCapable(row.term) ? CapableScreen().leave : "") + line + "\r\n");
  EXPECT_EQ(
      CatalogueMisfit(ReadWholeFile(folder / "Quenbrastile.ssc"), std::max(count, 0L), 9000, 10000),
      "");
}

INSTANTIATE_TEST_SUITE_P(
    , TheClosingLine,
    ::testing::Values(
        ClosingRow{"OneBody", "xterm-256color", "1", {}, "C.UTF-8", ".", nullptr},
        ClosingRow{"NoBodiesOnPlainLines", "dumb", "0", {}, "C.UTF-8", ".", nullptr},
        ClosingRow{"ANegativeCount", "xterm-256color", "-5", {}, "C.UTF-8", ".", nullptr},
        ClosingRow{"AFolderWithADetour",
                   "xterm-256color",
                   "3",
                   {"-C", "sub/../extras"},
                   "C.UTF-8",
                   "extras",
                   nullptr},
        ClosingRow{
            "AFolderThroughALink", "dumb", "3", {"-C", "link"}, "C.UTF-8", "extras", nullptr},
        ClosingRow{"ANonAsciiFolderInAUtf8Locale",
                   "xterm-256color",
                   "2",
                   {"-C", "Zus\xc3\xa4tze"},
                   "C.UTF-8",
                   "Zus\xc3\xa4tze",
                   nullptr},
        ClosingRow{"ANonAsciiFolderInTheCLocale",
                   "xterm-256color",
                   "2",
                   {"-C", "Zus\xc3\xa4tze"},
                   "C",
                   "Zus\xc3\xa4tze",
                   "Zus\\xc3\\xa4tze"}),
    RowName());

// Answers from a file are a script's, even with the questions at a
// terminal: its status tells how the run went, and no line follows them.
TEST_F(AtATerminal, AnswersFromAFileGetNoClosingLine) {
  WriteWholeFile(dir_.path() / "answers.txt", "2\n9000\n10000\n");
  const Outcome outcome = RunProgram(
      dir_.path(), AsAJob("xterm-256color", StreamFromFile(STDIN_FILENO, "answers.txt")));
  EXPECT_EQ(outcome.ending, Exited(0));
  EXPECT_EQ(outcome.out,
            kFirstPrompt + std::string("\r\n") + kSecondPrompt + "\r\n" + kThirdPrompt + "\r\n");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

struct SignalRow {
  std::string name;
  int number;
};

class AnInterruptedPrompt : public PosixEndToEndTest,
                            public ::testing::WithParamInterface<SignalRow> {};

TEST_P(AnInterruptedPrompt, GivesTheTerminalBackAndWritesNothing) {
  const Screen& screen = CapableScreen();
  PutEarlierCatalogue();
  Running running(dir_.path(), AsAJob());
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  ASSERT_TRUE(running.Type("1000\n"));
  ASSERT_TRUE(running.Shows(kSecondPrompt));
  kill(running.pid(), GetParam().number);
  EXPECT_TRUE(running.Shows("no catalogue written"));
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, KilledBy(GetParam().number));
  ASSERT_THAT(outcome.out, HasSubstr(screen.leave)) << "the terminal was left in the prompt screen";
  EXPECT_THAT(Since(outcome.out, outcome.out.find(screen.leave)), HasSubstr("stopped by"))
      << "the message went to the lost screen";
  ExpectOnlyTheEarlierCatalogue();
}

INSTANTIATE_TEST_SUITE_P(, AnInterruptedPrompt,
                         ::testing::Values(SignalRow{"SIGINT", SIGINT}, SignalRow{"SIGHUP", SIGHUP},
                                           SignalRow{"SIGUSR1", SIGUSR1}),
                         RowName());

TEST_F(AtATerminal, EndOfInputAtAPromptGivesTheTerminalBackBeforeTheMessage) {
  const Screen& screen = CapableScreen();
  std::string shown;
  ASSERT_TRUE(EndInputAtTheFirstPrompt(dir_.path(), "xterm-256color", shown));
  ASSERT_THAT(shown, HasSubstr(screen.leave));
  EXPECT_THAT(Since(shown, shown.find(screen.leave)), HasSubstr("input ended"));
  EXPECT_THAT(DirectoryEntries(), IsEmpty());
}

TEST_F(AtATerminal, StoppingGivesTheTerminalBackAndGoingOnShowsThePromptAgain) {
  const Screen& screen = CapableScreen();
  Running running(dir_.path(), AsAJob());
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  ASSERT_TRUE(running.Type("3\n"));
  ASSERT_TRUE(running.Shows(kSecondPrompt));
  const std::size_t before_stop = running.out().size();
  kill(running.pid(), SIGTSTP);
  // The screen is left before the stop, so only the stop itself says that
  // a continue now finds the program stopped.
  ASSERT_TRUE(UntilProcessStopped(running.pid()));
  ASSERT_TRUE(running.Shows(screen.leave, before_stop))
      << "the terminal stayed in the prompt screen";
  kill(running.pid(), SIGCONT);
  const std::string again = screen.enter + kSecondPrompt;
  ASSERT_TRUE(running.Shows(again, before_stop));
  EXPECT_LT(running.out().find(screen.leave, before_stop), running.out().find(again, before_stop));
  ASSERT_TRUE(running.Type("9000\n10000\n"));
  EXPECT_TRUE(running.Shows(kThirdPrompt));
  EXPECT_EQ(running.End().ending, Exited(0));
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
  Running running(dir_.path(), AsAJob());
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  for (const auto gap : gaps) {
    for (int pair = 0; pair < kPairs; ++pair) {
      SCOPED_TRACE("a gap of " + std::to_string(gap.count()) + " us, pair " + std::to_string(pair));
      const std::size_t before = running.out().size();
      kill(running.pid(), SIGTSTP);
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      kill(running.pid(), SIGCONT);
      // Shown again only by the continue's handler, once the program runs on.
      ASSERT_TRUE(running.Shows(kFirstPrompt, before))
          << "the program's state: " << StateOf(running.pid()) << " (T is stopped)";
    }
  }
  ASSERT_TRUE(running.Type("1\n9000\n10000\n"));
  EXPECT_TRUE(running.Shows(kThirdPrompt));
  EXPECT_EQ(running.End().ending, Exited(0));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

// An interactive shell at a terminal of the kind `term` names, its prompt "$ ".
Launch Shell(const char* term) {
  return Launch{.terminal = Terminal{.term = term},
                .command = {"/bin/bash", "--norc", "--noprofile", "-i"},
                .environment = {"PS1=$ "}};
}

// Types a command and waits for the shell to take the next one.
::testing::AssertionResult Command(Running& shell, const std::string& command) {
  const std::size_t from = shell.out().size();
  if (auto typed = shell.Type(command + "\n"); !typed) return typed;
  return shell.Shows("$ ", from + command.size());
}

// The job the shell runs: the shell's one child, as the kernel lists it.
pid_t ChildOfTheShell(const Running& shell) {
  const std::string pid = std::to_string(shell.pid());
  const std::string children = ReadWholeFile("/proc/" + pid + "/task/" + pid + "/children");
  return children.empty() ? -1 : std::stoi(children);
}

// Waits until the job has stopped at its read, as the kernel lists it,
// and then until the shell knows it too, so that `fg` and `bg` find it
// stopped.
::testing::AssertionResult UntilStopped(Running& shell) {
  const pid_t program = ChildOfTheShell(shell);
  if (program <= 0) return ::testing::AssertionFailure() << "the shell has no job running";
  if (auto stopped = UntilProcessStopped(program); !stopped) {
    return stopped << "; shown: " << Spelled(shell.out());
  }
  return Until("the shell to list its job stopped", [&](std::string& seen) {
    const std::size_t from = shell.out().size();
    if (auto listed = Command(shell, "jobs"); !listed) {
      seen = listed.message();
      return Look::kRuledOut;
    }
    const std::string listing = Since(shell.out(), from);
    if (listing.find("Stopped") != std::string::npos) return Look::kReached;
    seen = Spelled(listing) + " listed, the job in state " + StateOf(program);
    return Look::kNotYet;
  });
}

// Waits for the shell's word that the job stopped, and its next prompt, so
// that no late notice passes for the answer to the next question.
::testing::AssertionResult UntilTheShellSaysStopped(Running& shell, std::size_t from) {
  if (auto said = shell.Shows("Stopped", from); !said) return said;
  return shell.Shows("$ ", shell.out().find("Stopped", from));
}

// Brings the job back and waits for `question` to be shown again, on its
// own screen at a capable terminal.
::testing::AssertionResult ForegroundShows(Running& shell, const char* term, const char* question) {
  const std::size_t from = shell.out().size();
  if (auto typed = shell.Type("fg\n"); !typed) return typed;
  return shell.Shows(IsCapable(term) ? CapableScreen().clear + question : question, from);
}

// Gives the job its last answers, leaves the shell, and checks the
// catalogue of `count` bodies.
::testing::AssertionResult AnswerAndLeave(Running& shell, const std::filesystem::path& catalogue,
                                          const std::string& answers, long count) {
  const std::size_t from = shell.out().size();
  if (auto typed = shell.Type(answers); !typed) return typed;
  if (auto done = shell.Shows("$ ", from + answers.size()); !done) return done;
  if (auto typed = shell.Type("exit\n"); !typed) return typed;
  if (const Ending ending = shell.End().ending; ending != Exited(0)) {
    return ::testing::AssertionFailure()
           << "the shell ended with " << ::testing::PrintToString(ending);
  }
  if (const std::string misfit = CatalogueMisfit(ReadWholeFile(catalogue), count, 9000, 10000);
      !misfit.empty()) {
    return ::testing::AssertionFailure() << "the catalogue: " << misfit;
  }
  return ::testing::AssertionSuccess();
}

// The terminals users have: a capable one, a dumb one, and none named.
struct TermRow {
  std::string name;
  const char* term;
};
const TermRow kTerms[] = {{"Capable", "xterm-256color"}, {"Dumb", "dumb"}, {"NoTERM", nullptr}};

// The program under an interactive shell's job control, at each terminal.
class UnderAShell : public PosixEndToEndTest, public ::testing::WithParamInterface<TermRow> {};

// In the background the program leaves the terminal alone and stops at its
// first read; brought to the foreground, it shows the question it waits on.
TEST_P(UnderAShell, InTheBackgroundNothingIsAskedUntilTheForeground) {
  const char* term = GetParam().term;
  Running shell(dir_.path(), Shell(term));
  ASSERT_TRUE(shell.Shows("$ "));
  ASSERT_TRUE(Command(shell, ProgramCommand() + " &"));
  ASSERT_TRUE(UntilStopped(shell));
  EXPECT_THAT(shell.out(), Not(HasSubstr(CapableScreen().enter)))
      << "the screen came on in the background";
  EXPECT_THAT(shell.out(), Not(HasSubstr(kFirstPrompt))) << "prompted from the background";

  ASSERT_TRUE(ForegroundShows(shell, term, kFirstPrompt));
  ASSERT_TRUE(shell.Type("2\n"));
  ASSERT_TRUE(shell.Shows(kSecondPrompt));

  // Ctrl-Z, then bg: stopped again at the read, and the terminal is the shell's.
  const std::size_t before_stop = shell.out().size();
  ASSERT_TRUE(shell.Type("\x1a"));
  ASSERT_TRUE(UntilTheShellSaysStopped(shell, before_stop));
  if (IsCapable(term)) {
    EXPECT_THAT(Since(shell.out(), before_stop), HasSubstr(CapableScreen().leave));
  }
  const std::size_t after_bg = shell.out().size();
  ASSERT_TRUE(Command(shell, "bg"));
  ASSERT_TRUE(UntilStopped(shell));
  EXPECT_THAT(Since(shell.out(), after_bg), Not(HasSubstr(kSecondPrompt)))
      << "prompted from the background";

  ASSERT_TRUE(ForegroundShows(shell, term, kSecondPrompt));
  ASSERT_TRUE(AnswerAndLeave(shell, Catalogue(), "9000\n10000\n", 2));
}

// A stop sent from elsewhere cannot be caught, and the shell's notices land
// where the question was; the continue that follows shows it again.
TEST_P(UnderAShell, AfterAStopFromElsewhereTheQuestionIsShownAgain) {
  const char* term = GetParam().term;
  Running shell(dir_.path(), Shell(term));
  ASSERT_TRUE(shell.Shows("$ "));
  ASSERT_TRUE(shell.Type(ProgramCommand() + "\n"));
  ASSERT_TRUE(shell.Shows(kFirstPrompt));
  ASSERT_TRUE(shell.Type("4\n"));
  ASSERT_TRUE(shell.Shows(kSecondPrompt));
  const std::size_t before_stop = shell.out().size();
  const pid_t program = ChildOfTheShell(shell);
  ASSERT_GT(program, 0);
  kill(program, SIGSTOP);
  ASSERT_TRUE(UntilTheShellSaysStopped(shell, before_stop));
  ASSERT_TRUE(ForegroundShows(shell, term, kSecondPrompt));
  ASSERT_TRUE(AnswerAndLeave(shell, Catalogue(), "9000\n10000\n", 4));
}

INSTANTIATE_TEST_SUITE_P(, UnderAShell, ::testing::ValuesIn(kTerms), RowName());

// Standard output and error share the terminal: the message must not land
// on the line of the prompt that was waiting.
TEST_F(AtATerminal, AMessageAfterAPlainPromptStartsOnALineOfItsOwn) {
  std::string shown;
  ASSERT_TRUE(EndInputAtTheFirstPrompt(dir_.path(), "dumb", shown));
  EXPECT_THAT(shown, HasSubstr(std::string(kFirstPrompt) + "\r\nquenbrastile: input ended"));
}

// The terminals of a table that needs no shell: a capable one and a dumb one.
const TermRow kCapableAndDumb[] = {{"Capable", "xterm-256color"}, {"Dumb", "dumb"}};

// A terminal that is not the program's controlling one (`su user -c` starts
// the command in a session of its own) can neither stop the program nor
// hold it back: every question shows, on the prompt screen where it can.
class NotTheControllingTerminal : public PosixEndToEndTest,
                                  public ::testing::WithParamInterface<TermRow> {};

TEST_P(NotTheControllingTerminal, IsAskedAllTheSame) {
  const char* term = GetParam().term;
  Running running(dir_.path(),
                  Launch{.terminal = Terminal{.term = term, .role = Terminal::Role::kStreamsOnly},
                         .before_exec = InASessionOfItsOwn()});
  for (const auto& [prompt, answer] :
       {std::pair{kFirstPrompt, "2\n"}, std::pair{kSecondPrompt, "9000\n"},
        std::pair{kThirdPrompt, "10000\n"}}) {
    ASSERT_TRUE(running.Shows(prompt, running.out().size()));
    ASSERT_TRUE(running.Type(answer));
  }
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0));
  if (IsCapable(term)) {
    EXPECT_THAT(outcome.out, HasSubstr(CapableScreen().enter));
  } else {
    EXPECT_THAT(outcome.out, Not(HasSubstr(CapableScreen().enter)));
  }
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

INSTANTIATE_TEST_SUITE_P(, NotTheControllingTerminal, ::testing::ValuesIn(kCapableAndDumb),
                         RowName());

// Typed, a bad answer is asked again, with the question's own example; each
// question keeps its place, and the run goes on to the catalogue.
TEST_F(AtATerminal, ABadTypedAnswerIsAskedAgainInTheQuestionsOwnTerms) {
  Running running(dir_.path(), AsAJob("dumb"));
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
    const std::size_t from = running.out().size();
    ASSERT_TRUE(running.Shows(q.prompt, from));
    ASSERT_TRUE(running.Type(std::string(q.bad) + "\n"));
    ASSERT_TRUE(running.Shows(std::string(q.explanation) + "\r\n" + q.prompt, from));
    ASSERT_TRUE(running.Type(std::string(q.good) + "\n"));
  }
  EXPECT_EQ(running.End().ending, Exited(0));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 1, 2), "");
}

// A terminal whose entry has no screen of its own (the Linux console of a
// small board), or no entry at all, is asked on plain lines: nothing of the
// user's screen is cleared, and the questions stay where they were asked.
class WithNoScreenOfItsOwn : public PosixEndToEndTest,
                             public ::testing::WithParamInterface<TermRow> {};

TEST_P(WithNoScreenOfItsOwn, ATerminalGetsPlainPrompts) {
  Running running(dir_.path(), AsAJob(GetParam().term));
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  ASSERT_TRUE(running.Type("1\n9000\n10000\n"));
  EXPECT_TRUE(running.Shows(kThirdPrompt));
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0));
  EXPECT_THAT(outcome.out, Not(HasSubstr("\x1b"))) << "escape sequences sent";
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

INSTANTIATE_TEST_SUITE_P(, WithNoScreenOfItsOwn,
                         ::testing::Values(TermRow{"Dumb", "dumb"}, TermRow{"Linux", "linux"},
                                           TermRow{"NoSuchTerminal", "no-such-terminal"}),
                         RowName());

// The terminal echoes a typed Ctrl-C as ^C (Ctrl-backslash as ^\) where the cursor
// stands; the message starts a line of its own after it, and after a
// kill(2), which leaves no mark, no blank line comes before it.
struct InterruptRow {
  std::string name;
  const char* term;
  bool at_prompt;  // or while the catalogue is written
  bool typed;      // its key, or the signal sent from elsewhere
  // What the message follows; empty for the capable screen's leaving.
  std::string before_message;
  int signal_number = SIGINT;  // or SIGQUIT, from Ctrl-backslash
};

class TheInterruptMessage : public PosixEndToEndTest,
                            public ::testing::WithParamInterface<InterruptRow> {};

TEST_P(TheInterruptMessage, StartsALineOfItsOwn) {
  const InterruptRow& row = GetParam();
  Running running(dir_.path(), AsAJob(row.term));
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  if (!row.at_prompt) {
    // Answered as a user would, each when asked.
    ASSERT_TRUE(running.Type("3000000\n"));
    ASSERT_TRUE(running.Shows(kSecondPrompt));
    ASSERT_TRUE(running.Type("9000\n"));
    ASSERT_TRUE(running.Shows(kThirdPrompt));
    ASSERT_TRUE(running.Type("10000\n"));
    ASSERT_TRUE(UntilWritingIn(running.pid(), dir_.path()));
  }
  const bool quit = row.signal_number == SIGQUIT;
  if (row.typed) {
    ASSERT_TRUE(running.Type(quit ? "\x1c" : "\x03"));
  } else {
    kill(running.pid(), row.signal_number);
  }
  EXPECT_TRUE(running.Shows("no catalogue written"));
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, KilledBy(row.signal_number));
  const std::string before =
      row.before_message.empty() ? CapableScreen().leave : row.before_message;
  EXPECT_THAT(outcome.out,
              HasSubstr(before + StoppedBy(quit ? "SIGQUIT" : "SIGINT").substr(0, 30)));
  EXPECT_THAT(DirectoryEntries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    , TheInterruptMessage,
    ::testing::Values(
        InterruptRow{"CapableTypedWhileWriting", "xterm-256color", false, true, "^C\r\n"},
        InterruptRow{"DumbTypedWhileWriting", "dumb", false, true, "^C\r\n"},
        InterruptRow{"DumbTypedAtAPrompt", "dumb", true, true, "): ^C\r\n"},
        // back on the user's screen
        InterruptRow{"CapableSentWhileWriting", "xterm-256color", false, false, ""},
        InterruptRow{"DumbSentWhileWriting", "dumb", false, false, "10000\r\n"},
        InterruptRow{"CapableCtrlBackslashWhileWriting", "xterm-256color", false, true, "^\\\r\n",
                     SIGQUIT},
        InterruptRow{"DumbCtrlBackslashAtAPrompt", "dumb", true, true, "): ^\\\r\n", SIGQUIT}),
    RowName());

// Where the program is the terminal's session leader its process group is
// orphaned, and the kernel discards a stop: the screen given back for it
// comes back at once, with its question, and the answers go on.
TEST_F(AtATerminal, AStopTheKernelDiscardsGivesTheQuestionBackAtOnce) {
  const Screen& screen = CapableScreen();
  Running running(dir_.path(), Launch{.terminal = Terminal{.term = "xterm-256color"}});
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  ASSERT_TRUE(running.Type("3\n"));
  ASSERT_TRUE(running.Shows(kSecondPrompt));
  const std::size_t before_stop = running.out().size();
  ASSERT_TRUE(running.Type("\x1a"));
  ASSERT_TRUE(running.Shows(screen.leave, before_stop));
  ASSERT_TRUE(
      running.Shows(screen.enter + kSecondPrompt, running.out().find(screen.leave, before_stop)))
      << "the question stayed away; the program's state: " << StateOf(running.pid());
  ASSERT_TRUE(running.Type("9000\n10000\n"));
  EXPECT_EQ(running.End().ending, Exited(0));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// Whether a signal is pending for the process as a whole, as the kernel lists it.
bool Pending(pid_t pid, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:")) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1) != 0;
    }
  }
  return false;
}

// A stop request that came to the program ignored does nothing, and the
// screen is not left for it either.
TEST_F(AtATerminal, AStopRequestIgnoredFromTheStartLeavesTheScreenAlone) {
  Running running(dir_.path(), AsAJob("xterm-256color", IgnoreSignal(SIGTSTP)));
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  ASSERT_TRUE(running.Type("3\n"));
  ASSERT_TRUE(running.Shows(kSecondPrompt));
  const std::size_t before_stop = running.out().size();
  kill(running.pid(), SIGTSTP);
  // Gone once the program has taken it, or never kept at all.
  ASSERT_TRUE(Until("the stop request to be taken", [&](std::string& seen) {
    if (!Pending(running.pid(), SIGTSTP)) return Look::kReached;
    seen = "it still pending";
    return Look::kNotYet;
  }));
  ASSERT_TRUE(running.Type("9000\n"));
  ASSERT_TRUE(running.Shows(kThirdPrompt, before_stop));
  EXPECT_THAT(Since(running.out(), before_stop), Not(HasSubstr(CapableScreen().leave)))
      << "the screen was left for a stop that does nothing";
  ASSERT_TRUE(running.Type("10000\n"));
  EXPECT_EQ(running.End().ending, Exited(0));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// What the terminal's own line editing hands over at a dumb terminal.
struct TypedRow {
  std::string name;
  std::string typed;  // at the first question
  std::string shown;  // what follows it
  std::string rest;   // the answers after it
  long count;
};

class ATerminalsLine : public PosixEndToEndTest, public ::testing::WithParamInterface<TypedRow> {};

TEST_P(ATerminalsLine, IsTakenAsTheTerminalHandsItOver) {
  const TypedRow& row = GetParam();
  Running running(dir_.path(), AsAJob("dumb"));
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  ASSERT_TRUE(running.Type(row.typed));
  ASSERT_TRUE(running.Shows(row.shown));
  ASSERT_TRUE(running.Type(row.rest));
  EXPECT_EQ(running.End().ending, Exited(0));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), row.count, 9000, 10000), "");
}

INSTANTIATE_TEST_SUITE_P(
    , ATerminalsLine,
    ::testing::Values(
        // The terminal keeps 4095 bytes of a line and drops what is typed
        // past them but its end: a pasted answer that fills the line has
        // lost its end, and is asked for again.
        TypedRow{"ThatFillsTheTerminalsLineIsTooLong", std::string(4094, ' ') + "25\n",
                 std::string("Please type a shorter answer: at most 4094 characters.\r\n") +
                     kFirstPrompt,
                 "2\n9000\n10000\n", 2},
        // An answer sent on with Ctrl-D, without its line end, is taken, and
        // the next question starts a line of its own.
        TypedRow{"EndedWithCtrlDIsTakenAndTheNextQuestionStartsALine", "12\x04\x04",
                 std::string("12\r\n") + kSecondPrompt, "9000\n10000\n", 12}),
    RowName());

// Asked at a terminal with the output sent elsewhere (`quenbrastile >
// log.txt`): the questions are the terminal's all the same, on standard
// error where it is that terminal, else on the terminal itself.
struct ElsewhereRow {
  std::string name;
  const char* err;  // standard error to this file too, or left at the terminal
};

class OutputSentElsewhere : public PosixEndToEndTest,
                            public ::testing::WithParamInterface<ElsewhereRow> {};

TEST_P(OutputSentElsewhere, LeavesTheQuestionsAtTheTerminal) {
  const Screen& screen = CapableScreen();
  const char* err = GetParam().err;
  std::vector<std::function<int()>> hooks = {StreamToFile(STDOUT_FILENO, "log.txt")};
  if (err != nullptr) hooks.push_back(StreamToFile(STDERR_FILENO, err));
  Running running(dir_.path(), AsAJob("xterm-256color", Hooks(std::move(hooks))));
  ASSERT_TRUE(running.Shows(screen.enter + kFirstPrompt));
  for (const auto& [answer, next] :
       {std::pair{"2\n", kSecondPrompt}, std::pair{"x\n", "Please type a whole number"},
        std::pair{"9000\n", kThirdPrompt}}) {
    const std::size_t from = running.out().size();
    ASSERT_TRUE(running.Type(answer));
    ASSERT_TRUE(running.Shows(next, from));
  }
  ASSERT_TRUE(running.Type("10000\n"));
  EXPECT_TRUE(running.Shows(screen.leave, running.out().find(kThirdPrompt)));
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0));
  // The closing line too, after the screen has gone.
  EXPECT_EQ(Since(outcome.out, outcome.out.find(screen.leave, outcome.out.find(kThirdPrompt))),
            screen.leave + ClosingLine(2, dir_.path()) + "\r\n");
  EXPECT_EQ(ReadWholeFile(dir_.path() / "log.txt"), "");
  if (err != nullptr) {
    EXPECT_EQ(ReadWholeFile(dir_.path() / err), "");
  }
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 2, 9000, 10000), "");
}

INSTANTIATE_TEST_SUITE_P(, OutputSentElsewhere,
                         ::testing::Values(ElsewhereRow{"StandardErrorTheTerminal", nullptr},
                                           ElsewhereRow{"StandardErrorAFileToo", "err.txt"}),
                         RowName());

// A terminfo entry may ask for delays ("$<5/>"), which come out as NUL
// bytes where the terminal has no other pad: the screen's sequences are
// sent whole all the same, with no NUL among them.
TEST_F(AtATerminal, PaddingInTheTerminalsEntryNeverCutsASequence) {
  const std::filesystem::path source = dir_.path() / "padded.ti";
  WriteWholeFile(source,
                 "padded|a terminal whose entry pads its screen sequences,\n"
                 "\tsmcup=\\E[?1049h$<5/>, rmcup=$<5/>\\E[?1049l, clear=$<3/>\\E[H\\E[2J,\n");
  const std::filesystem::path entries = dir_.path() / "terminfo";
  const std::string compile = "tic -o " + entries.string() + " " + source.string();
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  Launch launch = AsAJob("padded");
  launch.environment = {"TERMINFO=" + entries.string()};
  Running running(dir_.path(), launch);
  ASSERT_TRUE(running.Shows(std::string("\x1b[?1049h\x1b[H\x1b[2J") + kFirstPrompt));
  ASSERT_TRUE(running.Type("1\n9000\n10000\n"));
  ASSERT_TRUE(running.Shows(kThirdPrompt));
  EXPECT_TRUE(running.Shows("\x1b[?1049l", running.out().find(kThirdPrompt)));
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0));
  EXPECT_THAT(outcome.out, Not(HasSubstr(std::string(1, '\0'))));
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 1, 9000, 10000), "");
}

// The terminal hangs up at a question (its window closed): the program
// ends by the hang-up's signal, with its one line and nothing else.
class AHangUpAtAQuestion : public PosixEndToEndTest,
                           public ::testing::WithParamInterface<TermRow> {};

TEST_P(AHangUpAtAQuestion, SaysOneThing) {
  Running running(dir_.path(), AsAJob(GetParam().term, StreamToFile(STDERR_FILENO, "err.txt")));
  ASSERT_TRUE(running.Shows(kFirstPrompt));
  running.HangUp();
  EXPECT_EQ(running.End().ending, KilledBy(SIGHUP));
  EXPECT_EQ(ReadWholeFile(dir_.path() / "err.txt"), StoppedBy("SIGHUP"));
}

INSTANTIATE_TEST_SUITE_P(, AHangUpAtAQuestion, ::testing::ValuesIn(kCapableAndDumb), RowName());

}  // namespace
}  // namespace quenbrastile::testing
