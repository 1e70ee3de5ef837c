#pragma once

// What the Windows interrupt handler offers beyond what every system's does
// (platform/interrupts.h). Ctrl-C, Ctrl-Break and the console closing are
// the interrupts: the handler, on a thread of its own, defers interrupts
// for good, so that the main line waits at its next deferral; the clients
// clear the way, the line goes out, the clients' on_the_way_out run, and
// the process ends with the status the system's own handler gives,
// STATUS_CONTROL_C_EXIT. A catalogue still being written goes with the
// process: it is marked for deletion from its creation.

namespace quenbrastile::platform {

// After every console read: one that returns while an interrupt is under
// way is no answer, and the handler is ending the process, so this waits
// for that end (or ends the process itself, where an interrupt now ends it
// at once). Returns if no interrupt is under way, so that what was read is
// taken, or a read that Ctrl-C or Ctrl-Break cut short is tried again.
void AfterConsoleRead();

// Called before each write of the catalogue: once an interrupt is under
// way, the run writes no more, and waits for the handler to end the
// process, however long its message waits to be read.
void WaitForTheEndIfInterrupted();

}  // namespace quenbrastile::platform
