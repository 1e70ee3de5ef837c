// The progress line at a real terminal (a pseudo-terminal): drawn on
// standard error there with the terminal's own sequences, their padding
// left out, erased when the run ends, and nowhere when standard error is a
// file or the terminal cannot redraw a line.

#include "platform/progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "end_to_end/posix/harness.h"
#include "end_to_end/rewrapping_screen.h"
#include "platform/interrupts.h"
#include "testing/posix/refused_system_call.h"

namespace quenbrastile::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr long kEntries = 1000000;
constexpr const char* kSeed = "28";

// At xterm, cr and el as its terminfo entry has them.
constexpr std::string_view kLineStart = "\r";
constexpr std::string_view kClearToEnd = "\x1b[K";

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

const std::string kAnswers = std::to_string(kEntries) + "\n9000\n10000\n";

// The digest of the catalogue a run with piped answers, left alone, writes
// for the seed in `folder`.
void DigestOfACatalogueLeftAlone(const std::filesystem::path& folder, std::uint64_t& digest) {
  std::filesystem::create_directory(folder);
  ASSERT_EQ(RunProgram(folder, kAnswers, {"--seed", kSeed}).ending, Exited(0));
  digest = DigestOf(folder / "Quenbrastile.ssc");
}

// Holds a stopped program past the line's threshold. Not a guess at how
// long another process takes: the program's own clock goes on while it is
// stopped, so once this much time has passed the line is due at its next
// report, whatever the machine's speed; the margin covers only the clock's
// granularity.
void HoldPastTheLinesThreshold() {
  std::this_thread::sleep_for(platform::ProgressLine::kFirstShownAfter +
                              std::chrono::milliseconds(200));
}

// A terminal whose carriage return and clear-to-end-of-line ask for delays,
// in terminfo's source form: the delays must not reach the terminal, as
// text or as the NUL bytes terminfo pads with.
constexpr const char* kPaddedTerminal =
    "progress-padded|a terminal whose cr and el ask for delays,\n"
    "\tam, cols#100, lines#30,\n"
    "\tcr=\\r$<5>, el=\\E[K$<2*/>, cuu1=\\E[A$<3>,\n";

struct Row {
  const char* name;
  const char* term;
  bool error_to_a_file;
  bool line_expected;
  friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

class ProgressAtATerminal : public PosixEndToEndTest, public ::testing::WithParamInterface<Row> {
 protected:
  struct Run {
    std::string terminal;  // all the terminal got
    std::string error_file;
    std::uint64_t catalogue_digest = 0;
  };

  // The program at a terminal of its own, its answers from a file, held
  // stopped while writing until more time has passed than the line waits
  // for: so the line is due however fast the machine writes.
  void RunAtATerminal(const Row& row, Run& run) {
    // The catalogue's folder holds nothing else: a file open there with
    // something in it means the catalogue is being written.
    const std::filesystem::path folder = dir_.path() / "run";
    const std::filesystem::path answers = dir_.path() / "answers";
    const std::filesystem::path error = dir_.path() / "error";
    std::filesystem::create_directory(folder);
    const std::filesystem::path terminfo = dir_.path() / "terminfo";
    if (std::string_view(row.term) == "progress-padded") {
      WriteWholeFile(dir_.path() / "padded.src", kPaddedTerminal);
      const std::string compile =
          "tic -o '" + terminfo.string() + "' '" + (dir_.path() / "padded.src").string() + "'";
      ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    }
    WriteWholeFile(answers, kAnswers);
    std::vector<std::function<int()>> hooks = {StreamFromFile(STDIN_FILENO, answers.c_str())};
    if (row.error_to_a_file) hooks.push_back(StreamToFile(STDERR_FILENO, error.c_str()));
    Running running(folder, Launch{.arguments = {"--seed", kSeed},
                                   .terminal = Terminal{.term = row.term},
                                   .before_exec = Hooks(std::move(hooks)),
                                   // The padded terminal's entry, else the system's.
                                   .environment = {"TERMINFO=" + terminfo.string()}});
    ASSERT_TRUE(UntilWritingIn(running.pid(), folder));
    kill(running.pid(), SIGSTOP);
    ASSERT_TRUE(UntilProcessStopped(running.pid()));
    HoldPastTheLinesThreshold();
    kill(running.pid(), SIGCONT);
    const Outcome outcome = running.End();
    ASSERT_EQ(outcome.ending, Exited(0)) << Spelled(outcome.out);
    run.terminal = outcome.out;
    run.error_file = ReadWholeFile(error);
    run.catalogue_digest = DigestOf(folder / "Quenbrastile.ssc");
  }
};

TEST_P(ProgressAtATerminal, DrawnAndErasedOnlyAtACapableTerminalAndTheCatalogueTheSame) {
  const Row& row = GetParam();
  Run run;
  ASSERT_NO_FATAL_FAILURE(RunAtATerminal(row, run));
  EXPECT_EQ(run.error_file, "");
  std::uint64_t left_alone = 0;
  ASSERT_NO_FATAL_FAILURE(DigestOfACatalogueLeftAlone(dir_.path() / "alone", left_alone));
  EXPECT_EQ(run.catalogue_digest, left_alone) << "a different catalogue for the same seed";
  if (!row.line_expected) {
    EXPECT_THAT(run.terminal, Not(HasSubstr("entries written")));
    return;
  }
  const std::string count = std::to_string(kEntries);
  const std::string last_drawing = std::string(kLineStart) + count + " of " + count +
                                   " entries written (100%)" + std::string(kClearToEnd);
  const std::string erased = std::string(kLineStart) + std::string(kClearToEnd);
  // Drawn after the questions, and the last thing the terminal got is the
  // whole count, then the erase: the screen is left as it was.
  const std::size_t first = run.terminal.find(" entries written (");
  ASSERT_NE(first, std::string::npos) << Spelled(run.terminal);
  EXPECT_LT(run.terminal.find(kThirdPrompt), first) << Spelled(run.terminal);
  EXPECT_THAT(run.terminal, EndsWith(last_drawing + erased)) << Spelled(run.terminal);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProgressAtATerminal,
                         ::testing::Values(
                             // Standard error a file: no line, there or at the terminal.
                             Row{"ErrorToAFile", "xterm-256color", true, false},
                             Row{"Capable", "xterm-256color", false, true},
                             Row{"Dumb", "dumb", false, false},  // no clear-to-end-of-line
                             Row{"Padded", "progress-padded", false, true}),
                         RowName());

// Piped, as a script runs it, under a capable terminal's name: held past
// the line's threshold, the run still puts nothing of the line into either
// pipe.
TEST_F(PosixEndToEndTest, TheProgressLineNeverGoesIntoAPipe) {
  const std::filesystem::path folder = dir_.path() / "run";
  std::filesystem::create_directory(folder);
  // Its session its own: held stopped in the suite's process group, where
  // that is orphaned (a job whose shell has gone), any process of it that
  // ended meanwhile would bring the kernel's SIGHUP.
  Running running(folder, Launch{.input = kAnswers,
                                 .arguments = {"--seed", kSeed},
                                 .before_exec = InASessionOfItsOwn(),
                                 .environment = {"TERM=xterm-256color"}});
  ASSERT_TRUE(UntilWritingIn(running.pid(), folder));
  kill(running.pid(), SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(running.pid()));
  HoldPastTheLinesThreshold();
  kill(running.pid(), SIGCONT);
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_THAT(outcome.out, Not(HasSubstr("entries written")));
}

// Once the catalogue is in place, its permissions cannot be given: the
// system refuses fchmod as a failing disk would, which is a warning.
std::function<int()> RefuseFchmod() {
  return [] { return RefuseSystemCall(SYS_fchmod, EIO) ? 0 : kCannotStage; };
}

struct AtTheEnd {
  const char* name;
  std::function<int()> stage;
  int status;
  const char* message;  // the last line on the screen
  friend void PrintTo(const AtTheEnd& row, std::ostream* out) { *out << row.name; }
};

// A message at the end of a run that drew the line, a failure or a warning
// once the catalogue is in place: the screen a user is left with holds the
// message on a line of its own and nothing of the line.
class AMessageAfterTheLine : public PosixEndToEndTest,
                             public ::testing::WithParamInterface<AtTheEnd> {};

TEST_P(AMessageAfterTheLine, IsWrittenOnceTheLineIsGone) {
  const AtTheEnd& row = GetParam();
  constexpr unsigned short kColumns = 200;  // every message on one row
  const std::filesystem::path folder = dir_.path() / "run", answers = dir_.path() / "answers";
  std::filesystem::create_directory(folder);
  WriteWholeFile(answers, kAnswers);
  Running running(
      folder,
      Launch{.arguments = {"--seed", kSeed},
             .terminal = Terminal{},
             .before_exec = Hooks({StreamFromFile(STDIN_FILENO, answers.c_str()), row.stage})});
  ASSERT_TRUE(UntilWritingIn(running.pid(), folder));
  kill(running.pid(), SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(running.pid()));
  HoldPastTheLinesThreshold();
  kill(running.pid(), SIGCONT);
  const Outcome outcome = running.End();
  if (outcome.ending == Exited(kCannotStage))
    GTEST_SKIP() << "seccomp filters are not allowed here";
  ASSERT_EQ(outcome.ending, Exited(row.status)) << Spelled(outcome.out);
  ASSERT_THAT(outcome.out, HasSubstr(" of 1000000 entries written ("))
      << "the line was never drawn: " << Spelled(outcome.out);
  RewrappingScreen screen(kColumns);
  screen.Feed(outcome.out);
  std::string shown;
  for (const std::string& text : screen.Text()) shown += text + "\n";
  EXPECT_EQ(shown, std::string("Number of asteroids (for example 1000):\n"
                               "SemiMajorAxis minimum (for example 9000):\n"
                               "SemiMajorAxis maximum (for example 10000):\n") +
                       row.message + "\n")
      << Spelled(outcome.out);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AMessageAfterTheLine,
    ::testing::Values(
        // Far enough into the catalogue that the line is drawn before it.
        AtTheEnd{"AFailure", LimitFileSize(300 << 20), 1,
                 "quenbrastile: cannot write Quenbrastile.ssc: File too large"},
        AtTheEnd{"AWarningOnceInPlace", RefuseFchmod(), 0,
                 "quenbrastile: warning: cannot give Quenbrastile.ssc its permissions: "
                 "Input/output error; Quenbrastile.ssc is in place"}),
    RowName());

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
    job_.emplace(Folder(),
                 Launch{.arguments = {"--seed", kSeed},
                        .terminal = Terminal{.role = Terminal::Role::kJob, .packet_mode = true}});
  }

  // Started, its answers typed at the terminal as a person would, and
  // brought to the moment its line is due with the terminal's
  // output stopped: the program's next report draws the line and waits in
  // that write until kStartOutput is typed. Held stopped for longer than
  // the line waits for, so the line is due however fast the machine writes.
  void StartWithTheLineDue() {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::pair<std::string_view, std::string> answers[] = {
        {kFirstPrompt, std::to_string(kEntries) + "\n"},
        {kSecondPrompt, "9000\n"},
        {kThirdPrompt, "10000\n"}};
    for (const auto& [question, answer] : answers) {
      ASSERT_TRUE(job_->Shows(question));
      ASSERT_TRUE(job_->Type(answer));
    }
    ASSERT_TRUE(UntilWritingIn(Program(), Folder()));
    kill(Program(), SIGSTOP);
    ASSERT_TRUE(UntilProcessStopped(Program()));
    ASSERT_TRUE(job_->Type("\x13"));  // Ctrl-S
    ASSERT_TRUE(job_->UntilOutputStopped());
    HoldPastTheLinesThreshold();
    kill(Program(), SIGCONT);
  }

  static constexpr std::string_view kStartOutput = "\x11";  // Ctrl-Q

  pid_t Program() const { return job_->pid(); }
  const std::string& Shown() const { return job_->out(); }  // all the terminal showed

  // Waits until the program is held in a write to standard error, as the
  // kernel lists its system call: with the output stopped, the line's.
  ::testing::AssertionResult UntilDrawingTheLine() const {
    const std::string file = "/proc/" + std::to_string(Program()) + "/syscall";
    const std::string writing = std::to_string(SYS_write) + " 0x2 ";
    return testing::Until("a write to standard error, held", [&](std::string& seen) {
      seen = ReadWholeFile(file);
      if (seen.empty()) return Look::kRuledOut;  // gone
      return seen.starts_with(writing) ? Look::kReached : Look::kNotYet;
    });
  }

  // Killed with its waiting parent, if a test failed midway, when it goes.
  std::optional<Running> job_;
};

const std::string kErased = std::string(kLineStart) + std::string(kClearToEnd);
constexpr std::string_view kDrawn = " of 1000000 entries written (";

// Ctrl-Z while the line is up: the line goes before the program stops, so
// the shell's notice finds a clean line, and comes back with the continue;
// the run then ends as if never stopped.
TEST_F(ProgressOfAJob, CtrlZErasesTheLineBeforeTheStopAndTheContinueDrawsItAgain) {
  static_assert(kEntries == 1000000);
  ASSERT_NO_FATAL_FAILURE(StartWithTheLineDue());
  // Ctrl-Z, typed as the line is drawn.
  ASSERT_TRUE(job_->Type(std::string("\x1a") + std::string(kStartOutput)));
  ASSERT_TRUE(UntilProcessStopped(Program()));
  // Stopped, it writes nothing more: the erase came before the stop.
  ASSERT_TRUE(job_->Shows(kDrawn));
  ASSERT_TRUE(job_->Shows(kErased, Shown().find(kDrawn))) << "the line stayed up through the stop";
  const std::size_t stopped_at = Shown().size();
  kill(Program(), SIGCONT);
  EXPECT_TRUE(job_->Shows(std::string(kLineStart), stopped_at));
  EXPECT_TRUE(job_->Shows(kDrawn, stopped_at)) << "the line did not come back after the continue";
  const Outcome outcome = job_->End();
  EXPECT_EQ(outcome.ending, Exited(0));
  // The line gone, the run's closing line follows on the line it took.
  EXPECT_THAT(outcome.out, EndsWith(kErased + ClosingLine(kEntries, Folder()) + "\r\n"))
      << Spelled(outcome.out);
  // The whole catalogue: byte for byte what a run left alone writes for the seed.
  std::uint64_t left_alone = 0;
  ASSERT_NO_FATAL_FAILURE(DigestOfACatalogueLeftAlone(dir_.path() / "alone", left_alone));
  EXPECT_EQ(DigestOf(Folder() / "Quenbrastile.ssc"), left_alone);
}

// An interrupt typed while the line is up: the terminal echoed ^C where the
// cursor was, the erase takes the line away with it, and the message
// follows on that same, now empty line, with no empty line left above it.
TEST_F(ProgressOfAJob, AnInterruptErasesTheLineAndItsMessageTakesThatLine) {
  ASSERT_NO_FATAL_FAILURE(StartWithTheLineDue());
  ASSERT_TRUE(UntilDrawingTheLine());
  // Stopped in the middle of drawing, so the interrupt typed now comes
  // while the line is up, whatever the machine's speed.
  kill(Program(), SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(Program()));
  ASSERT_TRUE(job_->Type("\x03"));  // Ctrl-C, which also starts the terminal's output again
  ASSERT_TRUE(job_->Shows("^C"));
  kill(Program(), SIGCONT);
  const Outcome outcome = job_->End();
  EXPECT_EQ(outcome.ending, KilledBy(SIGINT));
  const std::string& shown = outcome.out;
  const std::string message = std::string(platform::kStoppedBy) + "SIGINT";
  EXPECT_LT(shown.find(kDrawn), shown.find(message)) << Spelled(shown);
  EXPECT_THAT(shown, HasSubstr(kErased + message)) << "the message must follow the erase at once";
  // A line ended after the line's last drawing and before the erase would
  // leave the line up, ^C and all, above an erased empty line.
  const std::size_t last_drawn = shown.rfind(kDrawn, shown.find(message));
  EXPECT_GT(shown.find('\n', last_drawn), shown.find(message))
      << "a line ended between the line and the message: " << Spelled(shown);
  EXPECT_FALSE(std::filesystem::exists(Folder() / "Quenbrastile.ssc"));
  EXPECT_TRUE(std::filesystem::is_empty(Folder())) << "a temporary file was left";
}

// A terminal window resized while the line is up, narrowed or widened: the
// terminal wraps the line again to its new width before the program hears
// of it. The program draws the line again in the form that fits, on one
// row, and what the terminal wrapped goes with it, whatever rows it took;
// once the run ends nothing of the line is left, nor is anything above it
// taken away. Read back on a re-wrapping terminal's screen.
struct Widths {
  const char* name;
  unsigned short from, to;
  unsigned short by_way_of = 0;  // a width it had between the two, if any
  friend void PrintTo(const Widths& widths, std::ostream* out) { *out << widths.name; }
};

class ProgressResized : public PosixEndToEndTest, public ::testing::WithParamInterface<Widths> {
 protected:
  // The line's last drawing, the whole count, as a terminal `columns` wide
  // shows it: the longest of the README's forms that leaves the cursor on
  // the row.
  static std::string TheWholeCountAt(int columns) {
    const std::string count = std::to_string(kEntries) + " of " + std::to_string(kEntries);
    for (const std::string& text :
         {count + " entries written (100%)", count + " (100%)", std::string("100%")}) {
      if (text.size() < static_cast<std::size_t>(columns)) return text;
    }
    return "";
  }
};

TEST_P(ProgressResized, DrawnAgainToTheNewWidthAndNothingOfItLeft) {
  const Widths& widths = GetParam();
  const std::filesystem::path folder = dir_.path() / "run";
  const std::filesystem::path answers = dir_.path() / "answers";
  std::filesystem::create_directory(folder);
  WriteWholeFile(answers, kAnswers);
  Running running(folder, Launch{.arguments = {"--seed", kSeed},
                                 .terminal = Terminal{.columns = widths.from},
                                 .before_exec = StreamFromFile(STDIN_FILENO, answers.c_str())});
  ASSERT_TRUE(UntilWritingIn(running.pid(), folder));
  kill(running.pid(), SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(running.pid()));
  HoldPastTheLinesThreshold();
  kill(running.pid(), SIGCONT);
  // Its first drawing, then held there while the terminal is resized.
  ASSERT_TRUE(running.Shows("%"));
  kill(running.pid(), SIGSTOP);
  ASSERT_TRUE(UntilProcessStopped(running.pid()));

  // Stopped well short of the last entry, whose drawing then comes after
  // the resize: a catalogue of a million entries is 435 MB.
  ASSERT_LT(WrittenIn(running.pid(), folder), 400'000'000u) << "the writing nearly done";

  const std::string& out = running.out();
  const std::size_t line_start = out.rfind('\r', out.find('%'));
  RewrappingScreen before_the_line(widths.from);
  before_the_line.Feed(std::string_view(out).substr(0, line_start));
  if (widths.by_way_of != 0) before_the_line.Resize(widths.by_way_of);
  before_the_line.Resize(widths.to);
  const std::vector<std::string> above = before_the_line.Text();
  // What the terminal got before it was resized, and then the rest.
  RewrappingScreen screen(widths.from);
  screen.Feed(out);
  const std::size_t fed = out.size();
  if (widths.by_way_of != 0) {
    ASSERT_TRUE(running.Resize(widths.by_way_of));
    screen.Resize(widths.by_way_of);
  }
  ASSERT_TRUE(running.Resize(widths.to));
  screen.Resize(widths.to);
  kill(running.pid(), SIGCONT);
  const Outcome outcome = running.End();
  ASSERT_EQ(outcome.ending, Exited(0)) << Spelled(outcome.out);

  // The last drawing, the whole count, on one row below what was there.
  const std::size_t last_drawn = outcome.out.rfind('%');
  ASSERT_GT(last_drawn, fed) << "no drawing after the resize: " << Spelled(outcome.out);
  const std::size_t drawing_end = outcome.out.find('K', last_drawn) + 1;
  screen.Feed(std::string_view(outcome.out).substr(fed, drawing_end - fed));
  std::vector<std::string> rows = screen.Text();
  ASSERT_EQ(rows.size(), above.size() + 1) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows.back(), TheWholeCountAt(widths.to));
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.end() - 1), above);
  // Then the erase: nothing of the line left, and nothing above it taken.
  screen.Feed(std::string_view(outcome.out).substr(drawing_end));
  EXPECT_EQ(screen.Text(), above) << Spelled(outcome.out);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressResized,
    ::testing::Values(Widths{"Narrowed80To30", 80, 30}, Widths{"Narrowed200To10", 200, 10},
                      Widths{"Narrowed100To13", 100, 13}, Widths{"Narrowed45To39", 45, 39},
                      Widths{"Widened10To200", 10, 200}, Widths{"Widened30To100", 30, 100},
                      Widths{"NarrowedAndWidenedAgain80To30To80", 80, 80, 30},
                      Widths{"NarrowedAndWidenedAgain100To13To45", 100, 45, 13}),
    RowName());

}  // namespace
}  // namespace quenbrastile::testing
