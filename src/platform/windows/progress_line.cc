// The progress line (platform/progress.h) in a console: a carriage return
// takes the cursor to the line's start, and the rest of the row is cleared
// with the console's virtual-terminal sequence where it has that on, or by
// filling the row with blanks through the console's own calls.

#include <windows.h>

#include <string>

#include "platform/failure.h"
#include "platform/progress.h"

namespace quenbrastile::platform {

namespace {

// While it is on the screen it owns standard error's messages, and takes
// itself away before each.
class ConsoleProgressSink final : public ProgressSink, public CursorLineOwner {
 public:
  ConsoleProgressSink(HANDLE console, bool virtual_terminal)
      : console_(console), virtual_terminal_(virtual_terminal) {}
  ~ConsoleProgressSink() override { Erase(); }

  // The console's own width, in which the line takes the form that fits:
  // the text drawn never reaches the row's end, where a carriage return
  // could no longer take it back.
  int Columns() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(console_, &info) ? info.dwSize.X : 0;
  }

  void Draw(std::string_view text) override {
    if (given_up_) return;
    std::string line = "\r";
    line += text;
    if (virtual_terminal_) {
      line += "\x1b[K";
      given_up_ = !Write(line);
    } else {
      given_up_ = !Write(line) || !ClearToTheEnd();
    }
    SetOnScreen(!given_up_);
  }

  void Erase() override {
    if (!on_screen_) return;
    SetOnScreen(false);
    if (virtual_terminal_) {
      Write("\r\x1b[K");
    } else if (Write("\r")) {
      ClearToTheEnd();
    }
  }

  void TakeAwayForAMessage() override { Erase(); }

 private:
  // A line it cannot write is given up, and the run goes on: the catalogue
  // is what the run is for.
  bool Write(std::string_view text) {
    while (!text.empty()) {
      DWORD written = 0;
      if (!WriteFile(console_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
          written == 0) {
        return false;
      }
      text.remove_prefix(written);
    }
    return true;
  }

  // Blanks from the cursor to the end of its row; the cursor stays.
  bool ClearToTheEnd() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_, &info)) return false;
    const DWORD rest = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
    DWORD filled = 0;
    return FillConsoleOutputCharacterA(console_, ' ', rest, info.dwCursorPosition, &filled) &&
           FillConsoleOutputAttribute(console_, info.wAttributes, rest, info.dwCursorPosition,
                                      &filled);
  }

  void SetOnScreen(bool on_screen) {
    on_screen_ = on_screen;
    OwnTheCursorLine(on_screen ? this : nullptr);
  }

  HANDLE console_;
  bool virtual_terminal_;
  bool on_screen_ = false;
  bool given_up_ = false;
};

}  // namespace

std::unique_ptr<ProgressSink> ProgressSinkOfStandardError() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode)) {
    return nullptr;
  }
  return std::make_unique<ConsoleProgressSink>(error,
                                               (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
}

}  // namespace quenbrastile::platform
