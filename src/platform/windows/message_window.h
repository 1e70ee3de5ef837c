#pragma once

// A console made for this run alone, as a double-clicked program gets, closes
// the moment the run ends: a failure's or an interrupt's message, or the
// help asked for by a shortcut's arguments, would be gone before anyone
// could read it. There, and only where the answers come
// from that console, the message waits for Enter. A run started from a
// shell shares its console, and piped or redirected answers never wait.

#include <windows.h>

#include <string_view>

namespace quenbrastile::platform {

// What the decision asks of the console, so that tests can stand in for one.
class MessageWindowCalls {
 public:
  virtual ~MessageWindowCalls() = default;
  // How many processes share the console, this one included; 0 when there is none.
  virtual DWORD ProcessesOnTheConsole();
  virtual bool InputIsTheConsole();
  // Below the message, wherever the message went.
  virtual void Show(std::string_view text);
  virtual void WaitForEnter();
};

// Whether the run's last message will wait for Enter: in a console that no
// other process shares, which the answers come from.
bool TheMessageWaits(MessageWindowCalls& calls);

inline constexpr std::string_view kPressEnter = "Press Enter to close this window.\n";

// Called with the message out; true when it waited. An interrupt while it
// waits (Ctrl-C cuts the console's read short) ends the process at once,
// in LetTheMessageBeRead.
bool WaitForTheMessageToBeRead(MessageWindowCalls& calls);

}  // namespace quenbrastile::platform
