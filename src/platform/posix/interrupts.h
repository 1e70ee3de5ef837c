#pragma once

// What the POSIX signal handling offers beyond what every system's does
// (platform/interrupts.h): the file a signal must remove, the clients that
// draw on the terminal and must undo or redo it around a signal, and stops
// caught for them. This is the floor: it knows nothing of what its clients
// draw, and includes none of them.
//
// Every signal whose default action ends the process is an interrupt: the
// clients clear the way, the file is removed, the "stopped by" line goes to
// standard error, and the signal is raised again with its default action,
// so that the caller sees how the process ended. Not handled: a signal
// ignored when the program starts (it stays ignored), SIGPIPE and SIGXFSZ
// (ignored, so that the writes they stand for fail with a reason), and
// those that mean a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS), which keep their default.

#include <string>

namespace quenbrastile::platform {

// The file a signal must remove: `name` in the folder open as `directory`,
// until it is forgotten (put in place, or removed). Each is called within
// an InterruptsDeferred that also covers the step that made or removed the
// file, so that no signal finds the one without the other.
void NotePendingFile(int directory, const std::string& name);
void ForgetPendingFile();

// What a client (the prompt screen, the progress line) does around a
// signal. Each function is called from a signal handler, or with interrupts
// deferred, one at a time, so it may use only async-signal-safe calls; any
// may be null.
struct SignalClient {
  // Before an interrupt's message: what is drawn goes, so that the message
  // lands on the user's own screen, on a line of its own. `echoed`: the
  // terminal echoed the typed interrupt (^C) where the cursor stood.
  void (*before_message)(bool echoed) = nullptr;
  // Before a held stop takes effect (see HoldStops): the terminal is given
  // back as the user had it, for the shell's notices.
  void (*before_stop)() = nullptr;
  // After every continue (`stopped`), and at once when a held stop let
  // through did not stop the program, as in an orphaned process group,
  // whose stops the kernel discards (not `stopped`). A client draws again
  // only where the program is in the terminal's foreground, which it judges
  // on its own terminal.
  void (*after_continue)(bool stopped) = nullptr;
  // Whether what it has drawn holds the cursor's line, which its
  // before_message takes away, and a typed interrupt's echo with it: then
  // no client ends the echo's line, so that no empty line stays behind.
  // Asked of every client before any before_message, so the order in which
  // the clients are asked does not matter.
  bool (*holds_the_cursor_line)() = nullptr;
};

// A client registers once its state is ready for the handlers and removes
// itself before that state goes; both within an InterruptsDeferred. A small
// fixed table, so that a handler never allocates: kMostSignalClients at once.
inline constexpr int kMostSignalClients = 4;
int AddSignalClient(const SignalClient& client);  // a handle for RemoveSignalClient
void RemoveSignalClient(int handle);

// While some client asks (the calls nest), a stop request (SIGTSTP, Ctrl-Z)
// is held back, pending, and HeldStopWatch() turns readable; the client
// lets it take effect at its next safe point with TakeAHeldStop (the wait
// for an answer at once; the progress line at its next step). Held, not
// caught: a caught stop must be raised again to take effect, and raising a
// stop discards a continue that came since the catch, which would leave
// the program stopped for good. A held stop is dropped by any continue that
// comes before it takes effect, as the default action's is. Nothing is held
// where the system cannot watch a held signal (HeldStopWatch() is -1), or
// where the stop request came to the program ignored: it then does nothing,
// and nothing is undone for it. Both within an InterruptsDeferred.
void HoldStops();
void ReleaseStops();
int HeldStopWatch();

// If a stop is held: every client's before_stop, then the stop with its
// default action (stopped here until continued, unless a continue dropped
// it), and after_continue at once where it did not stop the program. The
// continue's own handler runs once the deferral ends.
void TakeAHeldStop();

// Stops the program for input as a read at the terminal from the background
// does (SIGTTIN to its process group), until it is continued; false where
// that stopped nothing (an orphaned group, SIGTTIN ignored), and a read
// must say what is wrong.
bool StopForTerminalInput();

// Aborts, naming `what`, unless called within an InterruptsDeferred.
void RequireInterruptsDeferred(const char* what);

}  // namespace quenbrastile::platform
