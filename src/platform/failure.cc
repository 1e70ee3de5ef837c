#include "platform/failure.h"

#include <string>

#include "platform/interrupts.h"

namespace quenbrastile::platform {

void Fail(std::string_view what, std::string_view reason) {
  std::string message(what);
  message += ": ";
  message += reason;
  throw Failure(message);
}

void FailWithSystemError(std::string_view what, unsigned long error) {
  Fail(what, SystemErrorText(error));
}

void ReportOnStandardError(std::string_view message, TextCharacters characters) {
  std::string line = "quenbrastile: ";
  line += ShownText(message, characters);
  line += '\n';
  // Not onto a progress line: it goes first, and is not drawn again before
  // the message is out.
  InterruptsDeferred deferred;
  ClearTheCursorLine();
  // A line standard error refuses has no stream left to tell of it.
  static_cast<void>(WriteStandardError(line));
}

}  // namespace quenbrastile::platform
