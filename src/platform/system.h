#pragma once

// The switchboard: what a system's folder (posix/ or windows/) supplies to
// the run-time, declared once for both. The build links one folder behind
// it; nothing outside a system's folder includes that folder's headers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/standard_console.h"

namespace quenbrastile::platform {

// Readies the standard streams for the program's output, as each system
// needs: the same on every path out of main.
void PrepareStandardStreams();

// The help's or the version's text as the system's text files have it where
// standard output is a file or a pipe: lines ending in CR LF on Windows. A
// console, and every other system, takes the text as it is.
std::string StandardOutputText(std::string_view text);

// Called once a failure's or an interrupt's message is out: where the run's
// window closes as it ends (a double-clicked program on Windows), waits for
// the user to have read it. Elsewhere it returns at once.
void LetTheMessageBeRead();

// The console on the standard streams. When input and output are both the
// user's screen (a capable terminal, a Windows console), the prompt window is
// a screen of its own, shown while prompting and gone when the window closes;
// otherwise it shows nothing of its own and the prompts are plain output.
class SystemConsole final : public StandardConsole {
 public:
  SystemConsole();
  ~SystemConsole() override;

  std::int32_t WindowWidth() override;
  std::int32_t WindowHeight() override;
  void OpenWindow(const WindowPlacement& placement) override;
  void CloseWindow(int number) override;

 private:
  void Write(std::string_view text) override;
  std::size_t ReadSome(char* buffer, std::size_t size) override;
  void NotePromptLine(bool open) override;

  struct State;  // each system's handles and flags
  std::unique_ptr<State> state_;
};

}  // namespace quenbrastile::platform
