#include "platform/windows/message_window.h"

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
  calls.Show(kPressEnter);
  calls.WaitForEnter();
  return true;
}

void LetTheMessageBeRead() {
  MessageWindowCalls system;
  if (WaitForTheMessageToBeRead(system)) EndIfInterrupted();
}

}  // namespace quenbrastile::platform
