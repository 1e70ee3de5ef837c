#pragma once

#include <windows.h>

namespace quenbrastile::platform {

// Ctrl-C, Ctrl-Break and the console closing end the run at once, as the
// interrupt signals do elsewhere: the original screen buffer comes back, a
// catalogue still being written is removed, one line goes to standard error,
// and the exit status is 130 (Ctrl-C, Ctrl-Break) or 129 (console closed).
void InstallInterruptHandlers();

// What an interrupt must undo; nullptr when there is nothing.
void NoteConsoleRestore(HANDLE original_screen);
void NotePendingFile(HANDLE file);  // opened with DELETE access
void NoteFileInPlace();             // the new file has replaced the old: nothing left to undo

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
