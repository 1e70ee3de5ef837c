#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/console.h"
#include "platform/line_reader.h"

namespace quenbrastile::platform {

// What the console on the standard streams does the same on every system:
// answers split into lines, and the prompt's line kept tidy where nothing
// echoes the answers, numbered as they come. A UTF-8 byte-order mark at the
// very start (an answers file saved by Notepad) is taken as nothing, and a
// piped line found too long is not read to its end. After a
// piped answer, or a typed one sent without its line end (Ctrl-D), the line
// is ended, so the next prompt starts afresh; when input ends or fails at a prompt, the line is
// ended before the message that follows. Whether a prompt waits on an
// unended line is kept here, and told to each system's prompt window
// (NotePromptLine), which must start an interrupt's message below it.
class StandardConsole : public Console {
 public:
  void Show(std::string_view text) final;
  std::optional<TypedLine> ReadLine() final;
  bool AnswersAreTyped() const final { return input_echoed_; }
  std::size_t LongestLine() const final { return longest_line_; }

 protected:
  // input_echoed: the answers come back on the screen with their line ends,
  // as typed ones do at a terminal and piped ones do not. longest_line: the
  // longest answer taken whole, shorter where the terminal's own line is.
  explicit StandardConsole(bool input_echoed, std::size_t longest_line = kMaxLineLength);
  bool input_echoed() const { return input_echoed_; }

  // Shows the text where the prompts go; throws Failure.
  virtual void Write(std::string_view text) = 0;
  // Reads what input there is, up to `size`; 0 at its end; throws Failure.
  virtual std::size_t ReadSome(char* buffer, std::size_t size) = 0;
  // Whether a prompt now waits on an unended line; told in the same step
  // as the text that opened or ended it.
  virtual void NotePromptLine(bool open) = 0;

 private:
  void EndPromptLine();
  void EndPromptLineBeforeAMessage();  // whose own failure gives way to the one under way
  void SetPromptLine(bool open);

  LineReader reader_;
  bool input_echoed_;
  std::size_t longest_line_;
  std::size_t lines_read_ = 0;
  bool prompt_line_open_ = false;
};

}  // namespace quenbrastile::platform
