#pragma once

#include <windows.h>

namespace quenbrastile::platform {

// Ctrl-C, Ctrl-Break and the console closing end the run at once, as the
// interrupt signals do elsewhere: the original screen buffer comes back, one
// line goes to standard error, and the process ends with the status the
// system's own handler gives, STATUS_CONTROL_C_EXIT. A catalogue still being
// written goes with the process: it is marked for deletion from its creation.
void InstallInterruptHandlers();

// What an interrupt must undo; nullptr when there is nothing.
void NoteConsoleRestore(HANDLE original_screen);

// A prompt waits on a line of its own, unended: a message must start below it.
void NotePromptLineOpen(bool open);

// The catalogue is in place: the run is complete, and an interrupt from now
// on waits for it to end with 0, so that no status says nothing changed.
void NoteRunComplete();

// A console read cut short returns nothing; if an interrupt did it, its
// handler is ending the process, and this waits for that. Returns if no
// interrupt comes, so the read can be tried again.
void AwaitInterrupt();

// The console's handler runs on a thread of its own; while one of these is
// held it waits, so that a step and the noting of what it leaves behind
// happen as one.
class InterruptsDeferred {
 public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

}  // namespace quenbrastile::platform
