/*
 * Answers console interrupts by undoing what the run has noted and ending the process. The rest of
 * the program records pending work through the Note functions, and the handler reads those records
 * on a thread the system starts for it. The steps lock makes a change and its note a single step
 * as the handler sees it.
 */
#include "platform/windows_interrupts.h"

#include <atomic>
#include <cstring>

namespace quenbrastile::platform {

namespace {

// The console's handler takes no parameters, so what it must undo lives here.
std::atomic<HANDLE> pending_screen{nullptr};
std::atomic<HANDLE> pending_file{nullptr};
std::atomic<bool> file_in_place{false};
SRWLOCK steps = SRWLOCK_INIT;

void WriteError(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

BOOL WINAPI OnInterrupt(DWORD event) {
  const bool closed = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
  // From here the main thread stops at its next InterruptsDeferred, so it cannot move a file into
  // place after the message below has been chosen.
  AcquireSRWLockExclusive(&steps);  // held until the process ends
  // Done before the message, so that the original screen is the one showing when it is written.
  if (HANDLE screen = pending_screen.load()) SetConsoleActiveScreenBuffer(screen);
  if (HANDLE file = pending_file.load()) {
    // Deleted when the handle closes, which exiting does.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  }
  WriteError("quenbrastile: stopped by ");
  WriteError(event == CTRL_C_EVENT       ? "Ctrl-C"
             : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                         : "the console closing");
  WriteError(file_in_place.load() ? "; the catalogue was already written\n"
                                  : "; no catalogue written\n");
  ExitProcess(closed ? 129 : 130);
}

}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

void NoteConsoleRestore(HANDLE original_screen) { pending_screen.store(original_screen); }

void NotePendingFile(HANDLE file) { pending_file.store(file); }

void NoteFileInPlace() { file_in_place.store(true); }

// One thread cannot take an SRW lock twice, so these objects must not be nested.
InterruptsDeferred::InterruptsDeferred() { AcquireSRWLockExclusive(&steps); }

InterruptsDeferred::~InterruptsDeferred() { ReleaseSRWLockExclusive(&steps); }

}  // namespace quenbrastile::platform
