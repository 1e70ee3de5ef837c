#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/system.h"
#include "platform/windows/interrupts.h"

namespace quenbrastile::platform {

namespace {

// What the system's own handler makes the exit code of a process it ends.
constexpr UINT kControlCExit = 0xC000013A;

// The console's handler takes no parameters, so what it must undo lives here.
std::atomic<HANDLE> pending_screen{nullptr};
std::atomic<void (*)()> progress_line_erase{nullptr};
std::atomic<bool> prompt_line_open{false};
std::atomic<bool> run_complete{false};
std::atomic<bool> only_waiting_to_be_read{false};
SRWLOCK steps = SRWLOCK_INIT;
// Set once the handler has begun: a cut-short read then waits for the end.
HANDLE interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);

void WriteTo(DWORD stream, const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

BOOL WINAPI OnInterrupt(DWORD event) {
  if (only_waiting_to_be_read.load()) ExitProcess(kControlCExit);
  SetEvent(interrupted);
  AcquireSRWLockExclusive(&steps);  // held until the process ends
  if (run_complete.load()) {
    // The main line is past its last step and about to exit with 0.
    ReleaseSRWLockExclusive(&steps);
    Sleep(INFINITE);
  }
  if (void (*erase)() = progress_line_erase.load()) erase();
  if (HANDLE screen = pending_screen.load()) {
    SetConsoleActiveScreenBuffer(screen);
  } else if (prompt_line_open.load()) {
    WriteTo(STD_OUTPUT_HANDLE, "\n");
  }
  WriteTo(STD_ERROR_HANDLE, kStoppedBy);
  WriteTo(STD_ERROR_HANDLE, event == CTRL_C_EVENT       ? "Ctrl-C"
                            : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                                        : "the console closing");
  WriteTo(STD_ERROR_HANDLE, kNothingWritten);
  // A closing console takes the window with it whatever we do.
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    LetTheMessageBeRead();
  }
  // Exiting closes the half-written file, and its deletion mark removes it.
  ExitProcess(kControlCExit);
}

}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

void NoteConsoleRestore(HANDLE original_screen) { pending_screen.store(original_screen); }

void NoteProgressLineErase(void (*erase)()) { progress_line_erase.store(erase); }

void NotePromptLineOpen(bool open) { prompt_line_open.store(open); }

bool PromptLineOpen() { return prompt_line_open.load(); }

void NoteRunComplete() { run_complete.store(true); }

void NoteOnlyWaitingToBeRead() { only_waiting_to_be_read.store(true); }

void AfterConsoleRead(bool cut_short) {
  // A read cut short returns as the system starts the handler's thread.
  const DWORD wait = cut_short ? 2000 : 0;
  if (WaitForSingleObject(interrupted, wait) != WAIT_OBJECT_0) return;
  // Wine lets the read finish with the line typed instead; once the handler
  // waits only for Enter, that line is the Enter.
  if (only_waiting_to_be_read.load()) ExitProcess(kControlCExit);
  Sleep(INFINITE);
}

void HoldIfInterrupted() {
  if (WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0) Sleep(INFINITE);
}

namespace {
// How deeply this thread defers: an SRW lock taken twice by one thread never
// comes free, so only the outermost deferral takes it.
thread_local int deferral_depth = 0;
}  // namespace

InterruptsDeferred::InterruptsDeferred() {
  if (deferral_depth++ == 0) AcquireSRWLockExclusive(&steps);
}

InterruptsDeferred::~InterruptsDeferred() {
  if (--deferral_depth == 0) ReleaseSRWLockExclusive(&steps);
}

}  // namespace quenbrastile::platform
