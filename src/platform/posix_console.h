#pragma once

#include "platform/standard_console.h"

namespace quenbrastile::platform {

// The console on standard input and output. When both are a terminal (and
// not a dumb one), the prompt window is the terminal's alternate screen, on
// it only while the program is in the terminal's foreground; otherwise it
// shows nothing of its own and the prompts are plain output.
class PosixConsole final : public StandardConsole {
 public:
  PosixConsole();
  ~PosixConsole() override;

  std::int32_t WindowWidth() override;
  std::int32_t WindowHeight() override;
  void OpenWindow(const WindowPlacement& placement) override;
  void CloseWindow(int number) override;

 private:
  void Write(std::string_view text) override;
  std::size_t ReadSome(char* buffer, std::size_t size) override;
  void PromptLineChanged(bool open) override;

  bool interactive_;
  bool window_open_ = false;
};

}  // namespace quenbrastile::platform
