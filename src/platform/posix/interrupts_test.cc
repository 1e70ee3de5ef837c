// Interrupts held from the start and taken at a safe point, and standard
// error's cursor line as the run's own messages find it.

#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/posix/file_system.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/signal_safe.h"
#include "testing/posix/captured_standard_error.h"
#include "testing/posix/holdable_signals.h"
#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

// A line on the cursor's row, as the progress line is while it is shown,
// taken away with a mark on standard error where its erase would be.
struct LineOnTheCursorsRow final : CursorLineOwner {
  void TakeAwayForAMessage() override {
    WriteAll(STDERR_FILENO, "<erased>");
    OwnTheCursorLine(nullptr);
  }
};

TEST(ReportOnStandardError, TakesTheLineOffTheCursorsRowBeforeTheMessage) {
  LineOnTheCursorsRow line;
  OwnTheCursorLine(&line);
  testing::CapturedStandardError captured;
  ReportOnStandardError("warning: cannot flush the current folder", TextCharacters::kAscii);
  ReportOnStandardError("warning: a second one", TextCharacters::kAscii);
  const std::string written = captured.Take();
  EXPECT_FALSE(SomethingOnTheCursorLine());
  EXPECT_EQ(written,
            "<erased>quenbrastile: warning: cannot flush the current folder\n"
            "quenbrastile: warning: a second one\n");
}

// In a process of its own, as the mask it holds would outlive the test.
// A signal sent while held waits, pending, until the safe point takes it;
// the process then ends by it, as if nothing had held it.
TEST(TakeInterrupts, ThrowsTheHeldSignalAtTheSafePointAndEndsByIt) {
  EXPECT_EXIT(
      {
        HoldInterrupts();
        NoteCatalogueInPlace(false);  // an earlier test's replacement, in this process
        kill(getpid(), SIGTERM);
        WriteAll(STDERR_FILENO, "still running;");
        try {
          TakeInterrupts();
        } catch (const Interrupted& interrupted) {
          WriteAll(STDERR_FILENO, (" taken: " + interrupted.name()).c_str());
          if (!interrupted.echoed()) EndAsInterrupted(interrupted);
        }
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^still running; taken: SIGTERM$");
}

TEST(TakeInterrupts, NamesRealTimeSignalsFromTheNearerEnd) {
  std::string cannot_be_held;
  for (const auto& [number, name] : {std::pair{SIGRTMIN, "SIGRTMIN"},
                                     {SIGRTMIN + 2, "SIGRTMIN\\+2"},
                                     {SIGRTMAX - 1, "SIGRTMAX-1"},
                                     {SIGRTMAX, "SIGRTMAX"}}) {
    if (!testing::Holdable(number)) {
      cannot_be_held += std::string(" ") + name;
      continue;
    }
    EXPECT_EXIT(
        {
          HoldInterrupts();
          NoteCatalogueInPlace(false);
          kill(getpid(), number);
          try {
            TakeInterrupts();
          } catch (const Interrupted& interrupted) {
            WriteAll(STDERR_FILENO, interrupted.name().c_str());
            EndAsInterrupted(interrupted);
          }
          _exit(0);
        },
        ::testing::KilledBySignal(number), std::string("^") + name + "$");
  }
  if (!cannot_be_held.empty()) {
    GTEST_SKIP() << "rows not run, as no program can hold these here:" << cannot_be_held;
  }
}

// Once the catalogue is in place nothing takes an interrupt, wherever the
// run asks after one (a write to a terminal that hung up): it ends with 0.
TEST(TakeInterrupts, LetsOneGoOnceTheCatalogueIsInPlace) {
  EXPECT_EXIT(
      {
        HoldInterrupts();
        NoteCatalogueInPlace(true);
        kill(getpid(), SIGHUP);
        TakeInterrupts();
        WriteAll(STDERR_FILENO, "let go");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^let go$");
}

// The last safe point, before the rename: an interrupt that came while the
// new catalogue was flushed is taken there, the hidden file goes with the
// unwinding, and the earlier catalogue stays, alone.
TEST(TakeInterrupts, BeforeTheRenameLeavesTheEarlierCatalogueAlone) {
  const testing::TemporaryDirectory dir;
  const std::filesystem::path catalogue = dir / "Quenbrastile.ssc";
  testing::WriteWholeFile(catalogue, "earlier\n");
  EXPECT_EXIT(
      {
        HoldInterrupts();
        struct InterruptedWhileFlushing final : FileSystemCalls {
          int FlushFile(int fd) override {
            kill(getpid(), SIGTERM);
            return FileSystemCalls::FlushFile(fd);
          }
        } calls;
        SystemFileSystem file_system(calls, TextCharacters::kAscii, OtherRun::kRefuse);
        try {
          const auto file = file_system.CreateReplacement(catalogue.string());
          file->Write("new\n");
          file->Commit();
        } catch (const Interrupted& interrupted) {
          const auto left = std::distance(std::filesystem::directory_iterator(dir.path()), {});
          WriteAll(STDERR_FILENO, (interrupted.name() + " taken; entries: ").c_str());
          WriteAll(STDERR_FILENO, std::to_string(left).c_str());
          EndAsInterrupted(interrupted);
        }
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^SIGTERM taken; entries: 1$");
  EXPECT_EQ(testing::ReadWholeFile(catalogue), "earlier\n");
}

}  // namespace
}  // namespace quenbrastile::platform
