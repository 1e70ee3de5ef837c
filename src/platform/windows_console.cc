/*
 * Reads answers from standard input and writes prompts to standard output, or to a separate screen
 * buffer while a prompt window is open. window_ decides where Write sends its text, and
 * INVALID_HANDLE_VALUE there means no window. OpenWindow and DropWindow keep it in step with the
 * screen noted for the interrupt handler to bring back. Reading treats a console apart from a file
 * or pipe, since zero bytes mean the end only for the latter.
 */
#include "platform/windows_console.h"

#include "platform/failure.h"
#include "platform/windows_interrupts.h"

namespace quenbrastile::platform {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  // GetConsoleMode fails for files and pipes, which is what tells a console from a redirected
  // handle.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

constexpr char kEndOfInput = '\x1a';  // Ctrl-Z, which ends typed input on Windows

}  // namespace

WindowsConsole::WindowsConsole()
    : WindowsConsole(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)) {}

WindowsConsole::WindowsConsole(HANDLE input, HANDLE output)
    : StandardConsole(IsConsole(input)),
      input_(input),
      output_(output),
      output_is_console_(IsConsole(output)) {}

WindowsConsole::~WindowsConsole() {
  DropWindow();
  NotePromptLineOpen(false);
}

std::int32_t WindowsConsole::WindowWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!output_is_console_ || !GetConsoleScreenBufferInfo(output_, &info)) return 80;
  // Both edges are inclusive: columns 0 to 119 give 119 - 0 + 1 = 120.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::int32_t WindowsConsole::WindowHeight() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!output_is_console_ || !GetConsoleScreenBufferInfo(output_, &info)) return 24;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void WindowsConsole::OpenWindow(const WindowPlacement&) {
  if (!input_echoed() || !output_is_console_) return;
  window_ =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (window_ == INVALID_HANDLE_VALUE) FailWithSystemError("cannot open the prompt window");
  // Noted before the switch, so that an interrupt right after it finds the screen to restore.
  NoteConsoleRestore(output_);
  if (!SetConsoleActiveScreenBuffer(window_)) {
    const DWORD error = GetLastError();
    DropWindow();
    // DropWindow's system calls may change the last error, so the failed switch's own is put back
    // for the message.
    SetLastError(error);
    FailWithSystemError("cannot open the prompt window");
  }
}

void WindowsConsole::CloseWindow(int) { DropWindow(); }

void WindowsConsole::DropWindow() {
  // Lets the destructor run this after CloseWindow, or when no window was opened.
  if (window_ == INVALID_HANDLE_VALUE) return;
  SetConsoleActiveScreenBuffer(output_);
  CloseHandle(window_);
  window_ = INVALID_HANDLE_VALUE;
  NoteConsoleRestore(nullptr);
}

void WindowsConsole::Write(std::string_view text) {
  const HANDLE target = window_ != INVALID_HANDLE_VALUE ? window_ : output_;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      FailWithSystemError("cannot write to standard output");
    }
    // WriteFile may take fewer bytes than offered; the loop sends the rest.
    text.remove_prefix(written);
  }
}

std::size_t WindowsConsole::ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writing end has closed: the end
      FailWithSystemError("cannot read standard input");
    }
    if (!input_echoed()) return got;
    // A console never ends its input by itself: nothing read means Ctrl-C or
    // Ctrl-Break cut the read short, and a typed line starting with Ctrl-Z
    // is the end.
    if (got == 0) {
      AwaitInterrupt();
      continue;
    }
    // A line of Ctrl-Z, CR and LF has got at 3 and still returns 0; a Ctrl-Z later in a line is
    // passed on as data.
    return buffer[0] == kEndOfInput ? 0 : got;
  }
}

// Only a plain prompt's line is the user's to see; the window's goes with it.
void WindowsConsole::PromptLineChanged(bool open) {
  NotePromptLineOpen(open && window_ == INVALID_HANDLE_VALUE);
}

}  // namespace quenbrastile::platform
