#include "platform/failure.h"

#include <string>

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
  // A line standard error refuses has no stream left to tell of it.
  static_cast<void>(WriteStandardError(line));
}

}  // namespace quenbrastile::platform
