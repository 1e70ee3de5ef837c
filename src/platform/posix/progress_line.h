#pragma once

// The progress line at a terminal (platform/progress.h): drawn on standard
// error with the terminal's own carriage return and clear-to-end-of-line,
// only while the program is in the terminal's foreground. Its text and
// sequences are kept where a signal handler can reach them, so that the
// line can be taken away before a message or a stop and drawn again after
// a continue: from the line's Begin to its End, the sink is a client of the
// signal handling (posix/interrupts.h) with these as its hooks, and holds
// stops, which take effect only at the entry loop's reports.

namespace quenbrastile::platform {

// For the signal handlers, async-signal-safe, each a no-op where no line is
// shown. EraseProgressLine: before an interrupt's message, and before a stop
// takes effect, so that the message or the shell's notice starts on a clean
// line; true when it erased one, the cursor then at the start of an empty
// line (a typed ^C echoed after the line went with it, and needs no line
// end of its own). DrawProgressLineAgain: after a continue, once the
// program is in the terminal's foreground again, while the catalogue is
// still being written.
bool EraseProgressLine();
void DrawProgressLineAgain();

}  // namespace quenbrastile::platform
