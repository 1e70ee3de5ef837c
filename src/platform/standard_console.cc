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
  // Shown and noted as one step: a stop between the two would leave the
  // question on the screen with no line noted, and the continue that brings
  // the program back would not show it again.
  InterruptsDeferred deferred;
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
    try {
      EndPromptLine();
    } catch (const Failure&) {
      // The read's own failure is the one to report.
    }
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

void StandardConsole::EndPromptLine() {
  if (prompt_line_open_) Show("\n");
}

void StandardConsole::SetPromptLine(bool open) {
  prompt_line_open_ = open;
  NotePromptLine(open);
}

}  // namespace quenbrastile::platform
