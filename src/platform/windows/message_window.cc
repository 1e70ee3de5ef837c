#include "platform/windows/message_window.h"

#include <atomic>

#include "platform/failure.h"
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
  // As the message went: where it cannot, there is nothing left to tell.
  static_cast<void>(WriteStandardError(text));
}

void MessageWindowCalls::WaitForEnter() {
  // A whole line, as the console hands it over once Enter is pressed;
  // anything typed before is let go with it.
  char line[256];
  DWORD got = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &got, nullptr);
}

bool TheMessageWaits(MessageWindowCalls& calls) {
  return calls.ProcessesOnTheConsole() == 1 && calls.InputIsTheConsole();
}

bool WaitForTheMessageToBeRead(MessageWindowCalls& calls) {
  if (!TheMessageWaits(calls)) return false;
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
