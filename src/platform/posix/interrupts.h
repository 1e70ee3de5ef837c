#pragma once

// What the POSIX signal handling offers beyond what every system's does
// (platform/interrupts.h): job control for its clients, a stop held back
// while one asks and taken at its safe point. This is the floor: it knows
// nothing of what its clients draw or write, and includes none of them.
//
// Every signal whose default action ends the process is an interrupt: the
// clients clear the way, the "stopped by" line goes to standard error, the
// clients' on_the_way_out run, and the signal is raised again with its
// default action, so that the caller sees how the process ended. Not
// handled: a signal ignored when the program starts (it stays ignored), and
// SIGPIPE and SIGXFSZ (ignored, so that the writes they stand for fail with
// a reason). The signals of a fault in the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), whether it faulted or they were
// sent from outside, only run the clients' on_the_way_out (WayOut::kFault),
// so that no hidden file outlives the process, and are raised again with
// their default action, core and all: nothing is drawn or said for them.

namespace quenbrastile::platform {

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

}  // namespace quenbrastile::platform
