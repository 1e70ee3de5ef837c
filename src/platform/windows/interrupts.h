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

// A console read cut short returns nothing; if an interrupt did it, its
// handler is ending the process, and this waits for that. Returns if no
// interrupt comes, so the read can be tried again.
void AwaitInterrupt();

}  // namespace quenbrastile::platform
