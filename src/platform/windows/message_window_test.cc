#include "platform/windows/message_window.h"

#include <gtest/gtest.h>

#include <string>

namespace quenbrastile::platform {
namespace {

class StandInConsole final : public MessageWindowCalls {
 public:
  StandInConsole(DWORD processes, bool input_is_console)
      : processes_(processes), input_is_console_(input_is_console) {}
  DWORD ProcessesOnTheConsole() override { return processes_; }
  bool InputIsTheConsole() override { return input_is_console_; }
  // Appends, so a prompt shown twice would fail the comparison with a single one.
  void Show(std::string_view text) override { shown += text; }
  void WaitForEnter() override { ++waits; }

  std::string shown;
  int waits = 0;

 private:
  DWORD processes_;
  bool input_is_console_;
};

TEST(WaitForTheMessageToBeRead, WaitsOnlyInAConsoleMadeForThisRunThatGivesTheAnswers) {
  const struct {
    const char* name;
    // Only exactly 1 can wait: 2 and 0 both end the decision before the input is asked about.
    DWORD processes;
    bool input_is_console;
    bool waits;
  } cases[] = {
      {"double-clicked", 1, true, true},
      {"started from a shell, which shares the console", 2, true, false},
      {"double-clicked, answers redirected from a file", 1, false, false},
      {"no console at all", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so the text and the count start empty.
    StandInConsole console(c.processes, c.input_is_console);
    EXPECT_EQ(WaitForTheMessageToBeRead(console), c.waits);
    EXPECT_EQ(console.waits, c.waits ? 1 : 0);
    EXPECT_EQ(console.shown, c.waits ? std::string(kPressEnter) : "");
  }
}

}  // namespace
}  // namespace quenbrastile::platform
