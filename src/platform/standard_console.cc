#include "platform/standard_console.h"

#include "platform/failure.h"
#include "platform/interrupts.h"

namespace quenbrastile::platform {

StandardConsole::StandardConsole(bool input_echoed, std::size_t longest_line)
    : reader_([this](char* buffer, std::size_t size) { return ReadSome(buffer, size); }),
      input_echoed_(input_echoed),
      longest_line_(longest_line) {}

void StandardConsole::Show(std::string_view text) {
  if (text.empty()) return;
  Write(text);
  SetPromptLine(text.back() != '\n');
}

std::optional<TypedLine> StandardConsole::ReadLine() {
  std::optional<TypedLine> line;
  try {
    // Piped, an over-long line ends the run, and the rest of it may be endless.
    line = reader_.ReadLine(
        longest_line_, input_echoed_ ? OverlongLine::kReadToItsEnd : OverlongLine::kStopReading);
  } catch (const Failure&) {
    EndPromptLineBeforeAMessage();
    throw;
  } catch (const Interrupted&) {
    EndPromptLineBeforeAMessage();
    throw;
  }
  if (line) line->number = ++lines_read_;
  if (line && input_echoed_ && reader_.LastLineEnded()) {
    SetPromptLine(false);  // the echo ended it
  } else {
    EndPromptLine();
  }
  return line;
}

void StandardConsole::EndPromptLineBeforeAMessage() {
  try {
    EndPromptLine();
  } catch (const Failure&) {
    // The read's own failure, or its interrupt, is the one to report.
  }
}

void StandardConsole::EndPromptLine() {
  if (prompt_line_open_) Show("\n");
}

void StandardConsole::SetPromptLine(bool open) {
  prompt_line_open_ = open;
  NotePromptLine(open);
}

}  // namespace quenbrastile::platform
