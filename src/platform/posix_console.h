#pragma once

#include "platform/console.h"
#include "platform/line_reader.h"

namespace quenbrastile::platform {

// The console on standard input and output. When both are a terminal (and
// not a dumb one), the prompt window is the terminal's alternate screen;
// otherwise it shows nothing of its own and the prompts are plain output.
class PosixConsole final : public Console {
 public:
  PosixConsole();
  ~PosixConsole() override;

  std::int32_t WindowWidth() override;
  std::int32_t WindowHeight() override;
  void OpenWindow(const WindowPlacement& placement) override;
  void CloseWindow(int number) override;
  void Show(std::string_view text) override;
  std::optional<std::string> ReadLine() override;

 private:
  bool interactive_;
  bool input_is_terminal_;
  bool window_open_ = false;
  LineReader input_;
};

}  // namespace quenbrastile::platform
