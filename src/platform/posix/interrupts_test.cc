// The run's own messages and what the interrupt clients have drawn: a
// warning at the end must not be written onto a progress line.

#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/failure.h"
#include "platform/posix/signal_safe.h"
#include "testing/posix/captured_standard_error.h"

namespace quenbrastile::platform {
namespace {

// A line on the cursor's row, as the progress line is while it is shown,
// taken away with a mark on standard error where its erase would be.
struct LineOnTheCursorsRow {
  bool shown = true;
  InterruptClient AsClient() {
    return {.self = this,
            .on_the_cursor_line =
                [](void* self) { return static_cast<LineOnTheCursorsRow*>(self)->shown; },
            .before_message =
                [](void* self, bool) {
                  static_cast<LineOnTheCursorsRow*>(self)->shown = false;
                  WriteAll(STDERR_FILENO, "<erased>");
                }};
  }
};

TEST(ReportOnStandardError, TakesTheLineOffTheCursorsRowBeforeTheMessage) {
  LineOnTheCursorsRow line;
  int handle = -1;
  {
    InterruptsDeferred deferred;
    handle = AddInterruptClient(line.AsClient());
  }
  testing::CapturedStandardError captured;
  ReportOnStandardError("warning: cannot flush the current folder", TextCharacters::kAscii);
  ReportOnStandardError("warning: a second one", TextCharacters::kAscii);
  const std::string written = captured.Take();
  {
    InterruptsDeferred deferred;
    RemoveInterruptClient(handle);
  }
  EXPECT_EQ(written,
            "<erased>quenbrastile: warning: cannot flush the current folder\n"
            "quenbrastile: warning: a second one\n");
}

}  // namespace
}  // namespace quenbrastile::platform
