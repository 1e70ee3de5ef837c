#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/windows/interrupts.h"

namespace quenbrastile::platform {

namespace {

// What the system's own handler makes the exit code of a process it ends.
constexpr UINT kControlCExit = 0xC000013A;

// The console's handler takes no parameters, so the layer's own state lives
// here: the clients' table, changed only with interrupts deferred, the lock
// that defers them, and whether the handler has begun. A slot is marked in
// use only once it is filled, so that a handler asking `now` outside the
// lock finds whole entries.
struct Slot {
  std::atomic<bool> in_use{false};
  InterruptClient client;
};
Slot clients[kMostInterruptClients];
SRWLOCK steps = SRWLOCK_INIT;
HANDLE interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// With nothing to allocate: a line out of memory. Its line end is CR LF
// where that is not a console, as every message's is.
void WriteTo(DWORD stream, const char* text) {
  const HANDLE handle = GetStdHandle(stream);
  DWORD written = 0, mode = 0;
  std::size_t size = std::strlen(text);
  const bool cr_lf = size > 0 && text[size - 1] == '\n' && !GetConsoleMode(handle, &mode);
  if (cr_lf) --size;
  WriteFile(handle, text, static_cast<DWORD>(size), &written, nullptr);
  if (cr_lf) WriteFile(handle, "\r\n", 2, &written, nullptr);
}

InterruptNow Now() {
  for (const Slot& slot : clients) {
    if (!slot.in_use.load() || slot.client.now == nullptr) continue;
    if (const InterruptNow now = slot.client.now(slot.client.self); now != InterruptNow::kUndo) {
      return now;
    }
  }
  return InterruptNow::kUndo;
}

BOOL WINAPI OnInterrupt(DWORD event) {
  // Before the lock: the handler of an earlier interrupt may hold it while
  // its message waits to be read.
  if (Now() == InterruptNow::kEndAtOnce) ExitProcess(kControlCExit);
  SetEvent(interrupted);
  AcquireSRWLockExclusive(&steps);  // held until the process ends
  if (Now() == InterruptNow::kLetTheRunEnd) {
    // The main line is past its last step and about to exit with 0.
    ReleaseSRWLockExclusive(&steps);
    Sleep(INFINITE);
  }
  for (const Slot& slot : clients) {
    if (slot.in_use.load() && slot.client.before_message != nullptr) {
      slot.client.before_message(slot.client.self, false);
    }
  }
  // As every message goes: CR LF into a file, and onto the console too
  // where it waits there.
  std::string line = kStoppedBy;
  line += event == CTRL_C_EVENT       ? "Ctrl-C"
          : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                      : "the console closing";
  line += kNothingWritten;
  static_cast<void>(WriteStandardError(line));
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  for (const Slot& slot : clients) {
    if (slot.in_use.load() && slot.client.on_the_way_out != nullptr) {
      slot.client.on_the_way_out(slot.client.self,
                                 closing ? WayOut::kWindowClosing : WayOut::kInterrupted);
    }
  }
  // Exiting closes the half-written file, and its deletion mark removes it.
  ExitProcess(kControlCExit);
}

// How deeply this thread defers: an SRW lock taken twice by one thread never
// comes free, so only the outermost deferral takes it.
thread_local int deferral_depth = 0;

}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

int AddInterruptClient(const InterruptClient& client) {
  RequireInterruptsDeferred("AddInterruptClient");
  for (int handle = 0; handle < kMostInterruptClients; ++handle) {
    if (!clients[handle].in_use.load()) {
      clients[handle].client = client;
      clients[handle].in_use.store(true);
      return handle;
    }
  }
  WriteTo(STD_ERROR_HANDLE, "quenbrastile: internal error: too many interrupt clients\n");
  std::abort();
}

void RemoveInterruptClient(int handle) {
  RequireInterruptsDeferred("RemoveInterruptClient");
  clients[handle].in_use.store(false);
}

void ClearTheCursorLine() {
  RequireInterruptsDeferred("ClearTheCursorLine");
  for (const Slot& slot : clients) {
    const InterruptClient& client = slot.client;
    if (slot.in_use.load() && client.on_the_cursor_line != nullptr &&
        client.on_the_cursor_line(client.self) && client.before_message != nullptr) {
      client.before_message(client.self, false);
    }
  }
}

void AfterConsoleRead() {
  if (WaitForSingleObject(interrupted, 0) != WAIT_OBJECT_0) return;
  // Wine lets the read finish with the line typed instead; once the
  // handler's message waits only to be read, that line is the Enter.
  if (Now() == InterruptNow::kEndAtOnce) ExitProcess(kControlCExit);
  Sleep(INFINITE);
}

void WaitForTheEndIfInterrupted() {
  if (WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0) Sleep(INFINITE);
}

void EndOutOfMemory() {
  // As the handler would be; a deferral of this thread's already holds it.
  if (deferral_depth == 0) AcquireSRWLockExclusive(&steps);
  if (Now() == InterruptNow::kLetTheRunEnd) {
    WriteTo(STD_ERROR_HANDLE, kOutOfMemoryOnceInPlace);
    ExitProcess(0);
  }
  for (const Slot& slot : clients) {
    if (slot.in_use.load() && slot.client.before_message != nullptr) {
      slot.client.before_message(slot.client.self, false);
    }
  }
  WriteTo(STD_ERROR_HANDLE, kOutOfMemory);
  for (const Slot& slot : clients) {
    if (slot.in_use.load() && slot.client.on_the_way_out != nullptr) {
      slot.client.on_the_way_out(slot.client.self, WayOut::kInterrupted);
    }
  }
  ExitProcess(1);  // closes the half-written file, and its deletion mark removes it
}

void RequireInterruptsDeferred(const char* what) {
  if (deferral_depth > 0) return;
  WriteTo(STD_ERROR_HANDLE, "quenbrastile: internal error: ");
  WriteTo(STD_ERROR_HANDLE, what);
  WriteTo(STD_ERROR_HANDLE, " called with interrupts not deferred\n");
  std::abort();
}

InterruptsDeferred::InterruptsDeferred() {
  if (deferral_depth++ == 0) AcquireSRWLockExclusive(&steps);
}

InterruptsDeferred::~InterruptsDeferred() {
  if (--deferral_depth == 0) ReleaseSRWLockExclusive(&steps);
}

}  // namespace quenbrastile::platform
