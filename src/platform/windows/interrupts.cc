#include "platform/interrupts.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/system.h"
#include "platform/windows/interrupts.h"

namespace quenbrastile::platform {

namespace {

// What the system's own handler makes the exit code of a process it ends.
constexpr UINT kControlCExit = 0xC000013A;
constexpr DWORD kNoEvent = ~DWORD{0};

// The handler's record, read by the main line at its safe points: the first
// event, and an event object for a wait to watch; and, for the handler of
// running out of memory, whether the catalogue is in place.
std::atomic<DWORD> event_seen{kNoEvent};
HANDLE interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::atomic<bool> in_place{false};
std::atomic<bool> typed_read_waits{false};
std::atomic<bool> enter_pressed{false};  // by the handler, into a typed read

// Enter, pressed and let go, into the console's input.
void PressEnter() {
  INPUT_RECORD keys[2] = {};
  for (INPUT_RECORD& key : keys) {
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    key.Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  keys[0].Event.KeyEvent.bKeyDown = TRUE;
  DWORD written = 0;
  WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), keys, 2, &written);
}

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

bool Closing(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnInterrupt(DWORD event) {
  if (typed_read_waits.load()) {
    enter_pressed.store(true);
    PressEnter();
  }
  DWORD none = kNoEvent;
  event_seen.compare_exchange_strong(none, event);
  SetEvent(interrupted);
  Sleep(INFINITE);  // the main line ends the process; or, once the catalogue is in place, the run
  return TRUE;
}

}  // namespace

void HoldInterrupts() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

void TakeInterrupts() {
  // Once the catalogue is in place an interrupt is let go, wherever the
  // run asks after one.
  const DWORD event = event_seen.load();
  if (event == kNoEvent || in_place.load()) return;
  throw Interrupted(static_cast<int>(event),
                    event == CTRL_C_EVENT       ? "Ctrl-C"
                    : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                                : "the console closing",
                    false);
}

void EndAsInterrupted(const Interrupted& interrupted) {
  // A closing console takes the window with it whatever the run does. The
  // handler's own Enter, if any, is no answer to the message.
  if (!Closing(static_cast<DWORD>(interrupted.cause()))) {
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    LetTheMessageBeRead();
  }
  ExitProcess(kControlCExit);
}

void WaitForAnInterrupt(unsigned long most) {
  WaitForSingleObject(interrupted, most);
  TakeInterrupts();
}

void EndIfInterrupted() {
  if (event_seen.load() != kNoEvent) ExitProcess(kControlCExit);
}

void WaitForOrInterrupted(void* ready) {
  const HANDLE either[] = {static_cast<HANDLE>(ready), interrupted};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
  TakeInterrupts();
}

TypedRead::TypedRead() { typed_read_waits.store(true); }

// A read the handler's Enter ended is no answer: the interrupt it is for
// is recorded next, and taken after the read.
TypedRead::~TypedRead() {
  typed_read_waits.store(false);
  if (enter_pressed.load()) WaitForSingleObject(interrupted, INFINITE);
}

void NoteCatalogueInPlace(bool now) { in_place.store(now); }

void EndOutOfMemory() {
  if (in_place.load()) {
    WriteTo(STD_ERROR_HANDLE, kOutOfMemoryOnceInPlace);
    ExitProcess(0);
  }
  WriteTo(STD_ERROR_HANDLE, kOutOfMemory);
  LetTheMessageBeRead();
  ExitProcess(1);  // closes the half-written file, and its deletion mark removes it
}

}  // namespace quenbrastile::platform
