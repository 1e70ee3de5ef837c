#include "platform/standard_console.h"

#include "platform/failure.h"

namespace quenbrastile::platform {

StandardConsole::StandardConsole(bool input_echoed)
    : reader_([this](char* buffer, std::size_t size) { return ReadSome(buffer, size); }),
      input_echoed_(input_echoed) {}

void StandardConsole::Show(std::string_view text) {
  Write(text);
  if (!text.empty()) SetPromptLineOpen(text.back() != '\n');
}

std::optional<std::string> StandardConsole::ReadLine() {
  std::optional<std::string> line;
  try {
    line = reader_.ReadLine(kMaxLineLength);
  } catch (const Failure&) {
    try {
      EndPromptLine();
    } catch (const Failure&) {
      // The read's own failure is the one to report.
    }
    throw;
  }
  if (line && input_echoed_) {
    SetPromptLineOpen(false);  // the echo ended it
  } else {
    EndPromptLine();
  }
  return line;
}

void StandardConsole::SetPromptLineOpen(bool open) {
  if (open == prompt_line_open_) return;
  prompt_line_open_ = open;
  PromptLineChanged(open);
}

void StandardConsole::EndPromptLine() {
  if (prompt_line_open_) Show("\n");
}

}  // namespace quenbrastile::platform
