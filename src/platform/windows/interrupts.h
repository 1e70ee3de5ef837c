#pragma once

// What the Windows interrupt handler must know beyond what every system's
// does (platform/interrupts.h). Ctrl-C, Ctrl-Break and the console closing
// are the interrupts: after the clean-up the process ends with the status
// the system's own handler gives, STATUS_CONTROL_C_EXIT. A catalogue still
// being written goes with the process: it is marked for deletion from its
// creation.

#include <windows.h>

namespace quenbrastile::platform {

// The screen buffer an interrupt must bring back; nullptr when there is none.
void NoteConsoleRestore(HANDLE original_screen);

// What takes the progress line away before an interrupt's message, so that
// the message has a line of its own; nullptr while no line can be drawn.
// Called on the handler's own thread, with interrupts deferred for it.
void NoteProgressLineErase(void (*erase)());

// After every console read: one that returns while an interrupt is under way
// (`cut_short`: the console says Ctrl-C or Ctrl-Break cut it short) is no
// answer, and the handler is ending the process: this waits for that.
// Returns if no interrupt comes, so that what was read is taken, or the
// read tried again.
void AfterConsoleRead(bool cut_short);

// Called before each write of the catalogue: once an interrupt is under
// way, the run writes no more, however long its message waits to be read.
void HoldIfInterrupted();

// The run's last message is out and waits only to be read: an interrupt from
// now on ends the process at once, with nothing left to undo or say.
void NoteOnlyWaitingToBeRead();

}  // namespace quenbrastile::platform
