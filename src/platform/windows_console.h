#pragma once

#include <windows.h>

#include "platform/standard_console.h"

namespace quenbrastile::platform {

// The console on the standard handles. When both input and output are a
// console, the prompt window is a console screen buffer of its own, shown
// while prompting and dropped when the window closes; otherwise it shows
// nothing of its own and the prompts are plain output, for scripts.
class WindowsConsole final : public StandardConsole {
 public:
  WindowsConsole();
  ~WindowsConsole() override;

  std::int32_t WindowWidth() override;
  std::int32_t WindowHeight() override;
  void OpenWindow(const WindowPlacement& placement) override;
  void CloseWindow(int number) override;

 private:
  void Write(std::string_view text) override;
  std::size_t ReadSome(char* buffer, std::size_t size) override;
  void PromptLineChanged(bool open) override;
  WindowsConsole(HANDLE input, HANDLE output);
  void DropWindow();

  HANDLE input_;
  HANDLE output_;
  bool output_is_console_;
  HANDLE window_ = INVALID_HANDLE_VALUE;
};

}  // namespace quenbrastile::platform
