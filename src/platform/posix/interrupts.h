#pragma once

// What the POSIX interrupt handlers must know beyond what every system's
// do (platform/interrupts.h): how stops are held while the prompt window is
// open, and the file to remove. The prompt screen they undo and redraw is
// terminal_screen.h's.
//
// SIGINT, SIGQUIT, SIGTERM and SIGHUP are the interrupts: after the clean-up
// the signal is raised again with its default action, so that the process
// dies by it and its caller sees how it ended. A signal ignored when the
// program starts stays ignored. SIGTSTP (Ctrl-Z) gives the terminal back
// while the program is stopped (held back while the window is open, until
// the wait for an answer lets it take effect), and SIGCONT, after Ctrl-Z or
// a stop sent from elsewhere, shows the window or the plain prompt again
// with its last text once the program is in the terminal's foreground
// again. SIGPIPE and SIGXFSZ are ignored so that the writes they stand for
// fail with a reason.

#include <string>

namespace quenbrastile::platform {

// Stops held back, pending, while the prompt window is open (`hold`), and
// let go once it closes; called within an InterruptsDeferred, whose end puts
// the mask back. While they are held, a continue breaks into a read, so that
// the wait for an answer comes round again.
void HoldStops(bool hold);

// Lets a held stop take effect with its default action: stopped here until
// continued, unless a continue has dropped it already. Called within an
// InterruptsDeferred, which keeps the continue's handler back until after.
void LetAHeldStopTakeEffect();

// A descriptor that turns readable while a held stop is pending; -1 where
// the system cannot watch one (stops are then not held at all).
int HeldStopWatch();

// The file a signal must remove: `name` in the folder open as `directory`,
// until it is forgotten (put in place, or removed).
void NotePendingFile(int directory, const std::string& name);
void ForgetPendingFile();

}  // namespace quenbrastile::platform
