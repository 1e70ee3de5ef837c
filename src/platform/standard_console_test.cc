/*
 * Runs StandardConsole over input held in a string and checks the answers it returns, the line
 * ends it adds and the prompt state it reports. FakeConsole supplies the hooks the base class
 * calls: ReadSome feeds the scripted bytes, Write collects the output and NotePromptLine keeps the
 * last state told. The tests drive it through Show and ReadLine, then compare the returned lines
 * or what the hooks recorded.
 */
#include "platform/standard_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "testing/typed_line_printer.h"

namespace quenbrastile::platform {
namespace {

// A console over scripted input that records what it shows; input that
// runs out fails, as a broken terminal would, when `fails_at_end` is set.
class FakeConsole final : public StandardConsole {
 public:
  FakeConsole(bool echoed, std::string input, bool fails_at_end = false)
      : StandardConsole(echoed), input_(std::move(input)), fails_at_end_(fails_at_end) {}

  std::string shown;
  bool prompt_line_open = false;  // as the console last told its window

  std::int32_t WindowWidth() override { return 80; }
  std::int32_t WindowHeight() override { return 24; }
  void OpenWindow(const WindowPlacement&) override {}
  void CloseWindow(int) override {}

 private:
  // Collects prompts and the line ends the base class adds, but no echo: a typed answer's own line
  // end never appears in `shown`.
  void Write(std::string_view text) override { shown += text; }
  void NotePromptLine(bool open) override { prompt_line_open = open; }
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    if (input_.empty() && fails_at_end_) Fail("cannot read standard input", "Input/output error");
    // Once the input is used up this is 0, which the base class takes as the end of input.
    const std::size_t n = std::min(size, input_.size());
    std::copy_n(input_.data(), n, buffer);
    input_.erase(0, n);
    return n;
  }

  std::string input_;
  bool fails_at_end_;
};

TEST(StandardConsole, KeepsThePromptsLineTidyWhereNothingEchoesTheAnswer) {
  const struct {
    const char* name;
    bool echoed;
    std::string input;
    std::string before_read;  // shown, then one line read
    std::optional<TypedLine> line;
    // All output after the read. An unechoed "12\n" leaves "Count: " open, so a "\n" is added; an
    // echoed one has already ended the line; "Try again.\n" leaves no line open to end.
    std::string shown;
  } cases[] = {
      {"piped answer", false, "12\n", "Count: ", TypedLine{"12", false, 1}, "Count: \n"},
      {"typed answer, echoed", true, "12\n", "Count: ", TypedLine{"12", false, 1}, "Count: "},
      {"a byte-order mark first", false,
       "\xef\xbb\xbf"
       "12\r\n",
       "Count: ", TypedLine{"12\r", false, 1}, "Count: \n"},
      {"piped input ends", false, "", "Count: ", std::nullopt, "Count: \n"},
      // Notepad's empty "UTF-8 with BOM" file holds nothing else.
      {"a byte-order mark alone", false, "\xef\xbb\xbf", "Count: ", std::nullopt, "Count: \n"},
      {"typed input ends (Ctrl-D)", true, "", "Count: ", std::nullopt, "Count: \n"},
      {"typed answer sent with Ctrl-D, unended", true, "12", "Count: ", TypedLine{"12", false, 1},
       "Count: \n"},
      {"input ends after a whole line", false, "", "Try again.\n", std::nullopt, "Try again.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console for each case, since the line count and the check for a byte-order mark start
    // afresh only with the object.
    FakeConsole console(c.echoed, c.input);
    console.Show(c.before_read);
    EXPECT_EQ(console.ReadLine(), c.line);
    EXPECT_EQ(console.shown, c.shown);
  }
}

// Only the very start of the input may carry a byte-order mark; the lines
// are numbered as they come.
TEST(StandardConsole, NumbersTheLinesAndTakesAByteOrderMarkOnlyAtTheStart) {
  FakeConsole console(false,
                      "\xef\xbb\xbf"
                      "1\n\xef\xbb\xbf"
                      "2\n3");
  std::vector<std::optional<TypedLine>> lines;
  // Three lines, four reads: the unended "3" still counts as a line, and the last read meets the
  // end.
  for (int i = 0; i < 4; ++i) lines.push_back(console.ReadLine());
  EXPECT_EQ(lines, (std::vector<std::optional<TypedLine>>{TypedLine{"1", false, 1},
                                                          TypedLine{"\xef\xbb\xbf"
                                                                    "2",
                                                                    false, 2},
                                                          TypedLine{"3", false, 3}, std::nullopt}));
}

TEST(StandardConsole, AFailedReadEndsThePromptsLineAndIsRaised) {
  FakeConsole console(true, "", true);
  console.Show("Count: ");
  EXPECT_THROW(console.ReadLine(), Failure);
  // The line end goes out before the Failure leaves ReadLine, though this console counts as
  // echoed.
  EXPECT_EQ(console.shown, "Count: \n");
}

TEST(StandardConsole, TellsWhenAPromptWaitsOnItsLine) {
  std::vector<bool> prompt_line_open;  // after each step, in order
  FakeConsole console(true, "x\n12\n");
  console.Show("Count: ");
  prompt_line_open.push_back(console.prompt_line_open);
  // Takes "x" with its line end, which the echo puts on the screen, so the prompt's line is no
  // longer open.
  console.ReadLine();
  prompt_line_open.push_back(console.prompt_line_open);
  console.Show("Please type a whole number.\n");
  prompt_line_open.push_back(console.prompt_line_open);
  console.Show("Count: ");
  prompt_line_open.push_back(console.prompt_line_open);
  EXPECT_EQ(prompt_line_open, (std::vector<bool>{true, false, false, true}));
}

}  // namespace
}  // namespace quenbrastile::platform
