#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/shown_text.h"

namespace quenbrastile::platform {

// A platform operation that could not be carried out. The message says what
// failed and why, e.g. "cannot write Quenbrastile.ssc: No space left on device";
// the start routine prints it as the run's one line on standard error.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what>: <reason>", the form every failure message takes.
[[noreturn]] void Fail(std::string_view what, std::string_view reason);

// Fails with the system's own reason for the call that has just failed: the
// text of errno on POSIX systems, of GetLastError() on Windows.
[[noreturn]] void FailWithSystemError(std::string_view what);

// The same for an error code kept from the call that failed, so that calls
// made since (a clean-up, say) cannot change the reason given.
[[noreturn]] void FailWithSystemError(std::string_view what, unsigned long error);
[[noreturn]] inline void FailWithSystemError(std::string_view what, int error) {
  FailWithSystemError(what, static_cast<unsigned long>(error));
}

// The system's own text for one of its error codes, without a line end.
std::string SystemErrorText(unsigned long error);

// Writes the text on standard error as the system shows it, defined by each
// system: the bytes on POSIX systems; on Windows UTF-16 to a console, so that
// a reason in the user's language reads right whatever the console's code
// page, and UTF-8 to a pipe or a file. False when it cannot be written.
bool WriteStandardError(std::string_view text);

// Prints "quenbrastile: <message>" on standard error: the run's one line,
// the message shown with `characters` (ShownText), so that no name, target
// or reason in it can steer the terminal. What owns the cursor's line
// (below) takes it away first.
void ReportOnStandardError(std::string_view message, TextCharacters characters);

// What is drawn on standard error's cursor line while the run goes on: the
// progress line, while it is on the screen. It owns standard error's
// messages meanwhile, as a terminal's status line does: each message of the
// run's own takes the line away first, so that the message starts a row of
// its own, and the line's next drawing comes below it. The owner registers
// once it is drawn and withdraws once it is taken away; one at a time, on
// the main line.
class CursorLineOwner {
 public:
  virtual void TakeAwayForAMessage() = 0;

 protected:
  ~CursorLineOwner() = default;
};
void OwnTheCursorLine(CursorLineOwner* owner);  // nullptr: nothing drawn there now
bool SomethingOnTheCursorLine();

}  // namespace quenbrastile::platform
