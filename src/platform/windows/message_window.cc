#include "platform/windows/message_window.h"

#include "platform/failure.h"
#include "platform/system.h"
#include "platform/windows/interrupts.h"

namespace quenbrastile::platform {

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
  calls.Show(kPressEnter);
  calls.WaitForEnter();
  return true;
}

void LetTheMessageBeRead() {
  MessageWindowCalls system;
  if (WaitForTheMessageToBeRead(system)) EndIfInterrupted();
}

}  // namespace quenbrastile::platform
