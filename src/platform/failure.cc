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

namespace {

CursorLineOwner* cursor_line_owner = nullptr;

}  // namespace

void OwnTheCursorLine(CursorLineOwner* owner) { cursor_line_owner = owner; }

bool SomethingOnTheCursorLine() { return cursor_line_owner != nullptr; }

void ReportOnStandardError(std::string_view message, TextCharacters characters) {
  std::string line = "quenbrastile: ";
  line += ShownText(message, characters);
  line += '\n';
  // Not onto a progress line: it goes first.
  if (cursor_line_owner != nullptr) cursor_line_owner->TakeAwayForAMessage();
  // A line standard error refuses has no stream left to tell of it.
  static_cast<void>(WriteStandardError(line));
}

}  // namespace quenbrastile::platform
