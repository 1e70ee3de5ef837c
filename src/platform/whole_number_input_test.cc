#include "platform/whole_number_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"

namespace quenbrastile::platform {
namespace {

using ::testing::ThrowsMessage;
using Status = WholeNumberStatus;

// Answers with the given lines, then reports the end of input; keeps what it shows.
class AnsweringConsole final : public Console {
 public:
  explicit AnsweringConsole(std::vector<std::string> lines, bool typed = true)
      : lines_(std::move(lines)), typed_(typed) {}

  std::string shown;

  std::int32_t WindowWidth() override { return 80; }
  std::int32_t WindowHeight() override { return 24; }
  void OpenWindow(const WindowPlacement&) override {}
  void CloseWindow(int) override {}
  void Show(std::string_view text) override { shown += text; }
  std::optional<TypedLine> ReadLine() override {
    if (next_ == lines_.size()) return std::nullopt;
    ++next_;
    return TypedLine{lines_[next_ - 1], lines_[next_ - 1].size() > kMaxLineLength, next_};
  }
  bool AnswersAreTyped() const override { return typed_; }

 private:
  std::vector<std::string> lines_;
  bool typed_;
  std::size_t next_ = 0;
};

TEST(ParseWholeNumber, AcceptsBlanksAndOneSignWithin32Bits) {
  const struct {
    std::string text;
    Status status;
    std::int32_t value;
  } cases[] = {
      {"1000", Status::kOk, 1000},
      {"  42\t", Status::kOk, 42},
      {"9000\r", Status::kOk, 9000},
      {"+7", Status::kOk, 7},
      {"-0", Status::kOk, 0},
      {"007", Status::kOk, 7},
      {"2147483647", Status::kOk, INT32_MAX},
      {"-2147483648", Status::kOk, INT32_MIN},
      {"2147483648", Status::kOutOfRange, 0},
      {"-2147483649", Status::kOutOfRange, 0},
      {"99999999999", Status::kOutOfRange, 0},
      {std::string(5000, '9'), Status::kOutOfRange, 0},
      {std::string(5000, 'x'), Status::kNotAWholeNumber, 0},
      {"", Status::kNotAWholeNumber, 0},
      {"   ", Status::kNotAWholeNumber, 0},
      {"abc", Status::kNotAWholeNumber, 0},
      {"12abc", Status::kNotAWholeNumber, 0},
      {"1 2", Status::kNotAWholeNumber, 0},
      {"1.5", Status::kNotAWholeNumber, 0},
      {"1e3", Status::kNotAWholeNumber, 0},
      {"-", Status::kNotAWholeNumber, 0},
      {"+-1", Status::kNotAWholeNumber, 0},
      {"0x10", Status::kNotAWholeNumber, 0},
  };
  for (const auto& c : cases) {
    const ParsedWholeNumber parsed = ParseWholeNumber(c.text);
    EXPECT_EQ(parsed.status, c.status) << '"' << c.text << '"';
    if (c.status == Status::kOk) {
      EXPECT_EQ(parsed.value, c.value) << c.text;
    }
  }
}

// A line cut short by the reader is too long to judge, whatever its start
// holds: padding may hide a number or a fault behind it.
TEST(ParseAnswer, ALineCutShortIsTooLong) {
  const struct {
    TypedLine line;
    Status status;
  } cases[] = {
      {{std::string(Console::kMaxLineLength, 'x'), true}, Status::kTooLong},
      {{std::string(Console::kMaxLineLength, ' '), true}, Status::kTooLong},
      {{std::string(Console::kMaxLineLength, '0'), true}, Status::kTooLong},
      {{std::string(Console::kMaxLineLength - 1, ' ') + "1", true}, Status::kTooLong},
      {{std::string(Console::kMaxLineLength - 1, ' ') + "1", false}, Status::kOk},
      {{std::string(Console::kMaxLineLength - 1, '0') + "7", false}, Status::kOk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseAnswer(c.line).status, c.status) << c.line.text.size() << " cut " << c.line.cut;
  }
}

TEST(PromptWholeNumber, AsksAgainWithTheQuestionsOwnExplanationUntilAnswered) {
  AnsweringConsole console({"twelve", "99999999999", "", std::string(5000, ' ') + "1", "12"});
  EXPECT_EQ(PromptWholeNumber(console, "Count: ", "9000"), 12);
  EXPECT_EQ(console.shown,
            "Count: Please type a whole number, for example 9000.\n"
            "Count: Please type a whole number from -2147483648 to 2147483647.\n"
            "Count: Please type a whole number, for example 9000.\n"
            "Count: Please type a shorter answer: at most 4096 characters.\n"
            "Count: ");
}

// Piped, a bad answer ends the run at once, for the next line would answer
// the wrong question; the message names the answer, shown so that no byte
// of it can steer a terminal, and its line.
TEST(PromptWholeNumber, APipedBadAnswerIsAFailureNamingItAndItsLine) {
  const struct {
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {{"9000.5", "12"}, "the answer on line 1 is not a whole number: \"9000.5\""},
      {{"99999999999"},
       "the answer on line 1 is not a whole number from -2147483648 to 2147483647: "
       "\"99999999999\""},
      {{""}, "the answer on line 1 is not a whole number: \"\""},
      // The CR of a CRLF line end, which is no part of what was written.
      {{"\r"}, "the answer on line 1 is not a whole number: \"\""},
      {{"1 000\r"}, "the answer on line 1 is not a whole number: \"1 000\""},
      {{"1 000\r\r"}, "the answer on line 1 is not a whole number: \"1 000\\x0d\""},
      {{"\x1b[2J\"\\"}, "the answer on line 1 is not a whole number: \"\\x1b[2J\\x22\\x5c\""},
      {{std::string(70, 'x')},
       "the answer on line 1 is not a whole number: \"" + std::string(60, 'x') + "\"..."},
      // Printable UTF-8 is kept for the message's line to show or spell out;
      // what is not UTF-8 is spelled out here, and a cut never splits a
      // character.
      {{"Zo\xc3\xab \xff'"},
       "the answer on line 1 is not a whole number: \"Zo\xc3\xab \\xff\\x27\""},
      {{std::string(59, 'x') + "\xc3\xab" + std::string(10, 'x')},
       "the answer on line 1 is not a whole number: \"" + std::string(59, 'x') + "\"..."},
      {{std::string(Console::kMaxLineLength + 1, '1')},
       "the answer on line 1 is longer than 4096 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    AnsweringConsole console(c.lines, false);
    EXPECT_THAT([&] { PromptWholeNumber(console, "Count: ", "1000"); },
                ThrowsMessage<Failure>(c.message + "; no catalogue written"));
    EXPECT_EQ(console.shown, "Count: ") << "asked again with nobody to answer";
  }
}

TEST(PromptWholeNumber, InputThatEndsNamesTheQuestionLeftUnanswered) {
  const struct {
    const char* prompt;
    bool typed;
    const char* question;
  } cases[] = {
      {"SemiMajorAxis minimum (for example 9000): ", false, "SemiMajorAxis minimum"},
      {"Count: ", true, "Count"},  // after an answer asked again
      {"Count", false, "Count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    AnsweringConsole console(c.typed ? std::vector<std::string>{"x"} : std::vector<std::string>{},
                             c.typed);
    EXPECT_THAT([&] { PromptWholeNumber(console, c.prompt, "1000"); },
                ThrowsMessage<Failure>("input ended with no answer to \"" +
                                       std::string(c.question) + "\"; no catalogue written"));
  }
}

}  // namespace
}  // namespace quenbrastile::platform
