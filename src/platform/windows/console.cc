#include <windows.h>

#include "platform/failure.h"
#include "platform/system.h"
#include "platform/windows/interrupts.h"

namespace quenbrastile::platform {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

constexpr char kEndOfInput = '\x1a';  // Ctrl-Z, which ends typed input on Windows

}  // namespace

// Where both input and output are a console, the prompt window is a console
// screen buffer of its own, shown while prompting and dropped when it closes.
struct SystemConsole::State {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  bool output_is_console = IsConsole(output);
  HANDLE window = INVALID_HANDLE_VALUE;

  void DropWindow() {
    if (window == INVALID_HANDLE_VALUE) return;
    SetConsoleActiveScreenBuffer(output);
    CloseHandle(window);
    window = INVALID_HANDLE_VALUE;
    NoteConsoleRestore(nullptr);
  }
};

SystemConsole::SystemConsole()
    : StandardConsole(IsConsole(GetStdHandle(STD_INPUT_HANDLE))),
      state_(std::make_unique<State>()) {}

SystemConsole::~SystemConsole() { state_->DropWindow(); }

std::int32_t SystemConsole::WindowWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!state_->output_is_console || !GetConsoleScreenBufferInfo(state_->output, &info)) return 80;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::int32_t SystemConsole::WindowHeight() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!state_->output_is_console || !GetConsoleScreenBufferInfo(state_->output, &info)) return 24;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void SystemConsole::OpenWindow(const WindowPlacement&) {
  if (!input_echoed() || !state_->output_is_console) return;
  state_->window =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (state_->window == INVALID_HANDLE_VALUE) FailWithSystemError("cannot open the prompt window");
  NoteConsoleRestore(state_->output);
  if (!SetConsoleActiveScreenBuffer(state_->window)) {
    const DWORD error = GetLastError();
    state_->DropWindow();
    SetLastError(error);
    FailWithSystemError("cannot open the prompt window");
  }
}

void SystemConsole::CloseWindow(int) { state_->DropWindow(); }

void SystemConsole::Write(std::string_view text) {
  const HANDLE target = state_->window != INVALID_HANDLE_VALUE ? state_->window : state_->output;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      FailWithSystemError("cannot write to standard output");
    }
    text.remove_prefix(written);
  }
}

std::size_t SystemConsole::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(state_->input, buffer, static_cast<DWORD>(size), &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writing end has closed: the end
      FailWithSystemError("cannot read standard input");
    }
    if (!input_echoed()) return got;
    // A console never ends its input by itself: nothing read means Ctrl-C or
    // Ctrl-Break cut the read short, and a typed line starting with Ctrl-Z
    // is the end.
    AfterConsoleRead(got == 0);
    if (got == 0) continue;
    return buffer[0] == kEndOfInput ? 0 : got;
  }
}

}  // namespace quenbrastile::platform
