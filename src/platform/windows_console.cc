#include "platform/windows_console.h"

#include "platform/windows_interrupts.h"
#include "platform/windows_strings.h"

namespace quenbrastile::platform {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

std::size_t ReadInput(HANDLE input, char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(input, buffer, static_cast<DWORD>(size), &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writing end has closed: the end
    FailWithLastError("cannot read standard input");
  }
  return got;
}

}  // namespace

WindowsConsole::WindowsConsole()
    : input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      input_is_console_(IsConsole(input_)),
      output_is_console_(IsConsole(output_)),
      reader_([this](char* buffer, std::size_t size) { return ReadInput(input_, buffer, size); }) {}

WindowsConsole::~WindowsConsole() { DropWindow(); }

std::int32_t WindowsConsole::WindowWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!output_is_console_ || !GetConsoleScreenBufferInfo(output_, &info)) return 80;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::int32_t WindowsConsole::WindowHeight() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!output_is_console_ || !GetConsoleScreenBufferInfo(output_, &info)) return 24;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void WindowsConsole::OpenWindow(const WindowPlacement&) {
  if (!input_is_console_ || !output_is_console_) return;
  window_ =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (window_ == INVALID_HANDLE_VALUE) FailWithLastError("cannot open the prompt window");
  NoteConsoleRestore(output_);
  if (!SetConsoleActiveScreenBuffer(window_)) {
    DropWindow();
    FailWithLastError("cannot open the prompt window");
  }
}

void WindowsConsole::CloseWindow(int) { DropWindow(); }

void WindowsConsole::DropWindow() {
  if (window_ == INVALID_HANDLE_VALUE) return;
  SetConsoleActiveScreenBuffer(output_);
  CloseHandle(window_);
  window_ = INVALID_HANDLE_VALUE;
  NoteConsoleRestore(nullptr);
}

void WindowsConsole::Show(std::string_view text) {
  const HANDLE target = window_ != INVALID_HANDLE_VALUE ? window_ : output_;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      FailWithLastError("cannot write to standard output");
    }
    text.remove_prefix(written);
  }
}

std::optional<std::string> WindowsConsole::ReadLine() {
  std::optional<std::string> line = reader_.ReadLine(kMaxLineLength);
  // Nothing echoed a piped answer; end its line so the next prompt starts afresh.
  if (line && !input_is_console_) Show("\n");
  return line;
}

}  // namespace quenbrastile::platform
