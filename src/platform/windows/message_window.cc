#include "platform/windows/message_window.h"

#include <atomic>

#include "platform/interrupts.h"
#include "platform/system.h"

namespace quenbrastile::platform {

namespace {

// Whether the run's last message waits only to be read: the window's own
// state, for its interrupt hooks.
std::atomic<bool> waiting{false};

// Read outside any deferral too, so it reads only what lasts as long as
// the process.
InterruptNow WhatAnInterruptDoes(void*) {
  return waiting.load() ? InterruptNow::kEndAtOnce : InterruptNow::kUndo;
}

// A closing console takes the window with it whatever we do.
void OnTheWayOut(void*, WayOut way) {
  if (way != WayOut::kWindowClosing) LetTheMessageBeRead();
}

}  // namespace

DWORD MessageWindowCalls::ProcessesOnTheConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2);
}

bool MessageWindowCalls::InputIsTheConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void MessageWindowCalls::Show(std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

void MessageWindowCalls::WaitForEnter() {
  // A whole line, as the console hands it over once Enter is pressed;
  // anything typed before is let go with it.
  char line[256];
  DWORD got = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &got, nullptr);
}

bool WaitForTheMessageToBeRead(MessageWindowCalls& calls) {
  if (calls.ProcessesOnTheConsole() != 1 || !calls.InputIsTheConsole()) return false;
  waiting.store(true);
  calls.Show(kPressEnter);
  calls.WaitForEnter();
  return true;
}

void LetTheMessageBeRead() {
  MessageWindowCalls system;
  WaitForTheMessageToBeRead(system);
}

void RegisterTheMessageWindow() {
  InterruptsDeferred deferred;
  [[maybe_unused]] static const int client =
      AddInterruptClient({.now = WhatAnInterruptDoes, .on_the_way_out = OnTheWayOut});
}

}  // namespace quenbrastile::platform
