#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_reader.h"

namespace quenbrastile::platform {

// Where the prompt window sits and how large it is.
struct WindowPlacement {
  int number = 1;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The user's side of the run: the window extents, the prompt window, and the
// text shown in it and typed into it. Every failure throws Failure.
class Console {
 public:
  virtual ~Console() = default;

  // The terminal's columns and rows; 80 and 24 where there is no terminal.
  virtual std::int32_t WindowWidth() = 0;
  virtual std::int32_t WindowHeight() = 0;

  virtual void OpenWindow(const WindowPlacement& placement) = 0;
  // The window is gone when this returns.
  virtual void CloseWindow(int number) = 0;

  // Shows text exactly as given, at once.
  virtual void Show(std::string_view text) = 0;

  // One typed line without its line end; nullopt once input has ended. A line
  // longer than LongestLine() comes back cut to that length, and says so.
  virtual std::optional<TypedLine> ReadLine() = 0;

  // The longest line read whole: kMaxLineLength, or less at a terminal,
  // whose own line would lose what is typed past it.
  virtual std::size_t LongestLine() const { return kMaxLineLength; }

  // Whether someone types the answers as they are asked (input from a
  // terminal or a console), who can mend a bad one; piped answers are a
  // script's, whose next line answers the next question.
  virtual bool AnswersAreTyped() const = 0;

  static constexpr std::size_t kMaxLineLength = 4096;
};

}  // namespace quenbrastile::platform
