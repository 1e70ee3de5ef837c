#include "platform/windows/console.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/interrupts.h"
#include "platform/system.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/message_window.h"
#include "platform/windows/strings.h"

namespace quenbrastile::platform {

namespace {

constexpr char kEndOfInput = '\x1a';  // Ctrl-Z, which ends typed input on Windows

// The system's own calls; they hold nothing, so one serves all.
ConsoleCalls& SystemCalls() {
  static ConsoleCalls system;
  return system;
}

// Shows all of the text; false, with the last error set, where it cannot.
bool Show(ConsoleCalls& calls, HANDLE target, bool is_console, std::string_view text) {
  if (is_console) {
    const std::wstring wide = Widen(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      // The console takes a bounded amount at a time.
      const std::wstring_view chunk = rest.substr(0, 8192);
      if (!calls.WriteToConsole(target, chunk, &written) || written == 0) return false;
      rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
    }
    return true;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!calls.WriteBytes(target, text, &written)) return false;
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return true;
}

}  // namespace

bool ConsoleCalls::IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// On a thread of its own, so that the wait for a piped answer is one of the
// run's safe points: an interrupt ends the wait, the thread is left in its
// read, and goes with the process.
bool ConsoleCalls::Read(HANDLE input, char* buffer, DWORD size, DWORD* got) {
  struct Read {
    std::vector<char> bytes;
    DWORD got = 0;
    bool done = false;
    DWORD error = ERROR_SUCCESS;
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  };
  const auto read = std::make_shared<Read>();
  read->bytes.resize(size);
  if (read->ended == nullptr) return false;
  std::thread([read, input] {
    read->done = ReadFile(input, read->bytes.data(), static_cast<DWORD>(read->bytes.size()),
                          &read->got, nullptr);
    read->error = GetLastError();
    SetEvent(read->ended);
  }).detach();
  WaitForOrInterrupted(read->ended);
  CloseHandle(read->ended);
  std::memcpy(buffer, read->bytes.data(), read->got);
  *got = read->got;
  SetLastError(read->error);
  return read->done;
}

bool ConsoleCalls::ReadTyped(HANDLE console, wchar_t* buffer, DWORD size, DWORD* got) {
  return ReadConsoleW(console, buffer, size, got, nullptr);
}

bool ConsoleCalls::WriteToConsole(HANDLE console, std::wstring_view text, DWORD* written) {
  return WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), written, nullptr);
}

bool ConsoleCalls::WriteBytes(HANDLE file, std::string_view bytes, DWORD* written) {
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), written, nullptr);
}

HANDLE ConsoleCalls::OpenConsoleOutput() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

void ConsoleCalls::Close(HANDLE handle) { CloseHandle(handle); }

PromptOutput::PromptOutput(ConsoleCalls& calls, HANDLE input, HANDLE output)
    : calls_(calls), handle_(output), is_console_(calls.IsConsole(output)) {
  if (is_console_ || !calls.IsConsole(input)) return;
  // Where there is no console to open, standard output is all there is.
  const HANDLE console = calls.OpenConsoleOutput();
  if (console == INVALID_HANDLE_VALUE) return;
  handle_ = console;
  is_console_ = true;
  opened_ = true;
}

PromptOutput::~PromptOutput() {
  if (opened_) calls_.Close(handle_);
}

void WriteText(ConsoleCalls& calls, HANDLE target, bool is_console, std::string_view text) {
  if (!Show(calls, target, is_console, is_console ? std::string(text) : WithCrLf(text)))
    FailWithSystemError("cannot write to standard output");
}

bool WriteStandardError(ConsoleCalls& calls, HANDLE error, std::string_view text,
                        bool console_too) {
  const bool is_console = calls.IsConsole(error);
  if (is_console) return Show(calls, error, true, text);
  if (console_too) {
    // Where the console cannot show it, the file still has it.
    if (const HANDLE console = calls.OpenConsoleOutput(); console != INVALID_HANDLE_VALUE) {
      Show(calls, console, true, text);
      calls.Close(console);
    }
  }
  return Show(calls, error, false, WithCrLf(text));
}

bool WriteStandardError(std::string_view text) {
  MessageWindowCalls window;
  return WriteStandardError(SystemCalls(), GetStdHandle(STD_ERROR_HANDLE), text,
                            TheMessageWaits(window));
}

std::size_t AnswerStream::Read(char* buffer, std::size_t size) {
  if (is_console_) return ReadTyped(buffer, size);
  while (decoded_.empty() && !ended_) {
    const bool more = ReadRaw();
    Decode(!more);
    if (!more) ended_ = true;
    // Ctrl-Z ends a text file, as the system's own commands read one.
    if (const auto end = decoded_.find(kEndOfInput); end != std::string::npos) {
      decoded_.resize(end);
      ended_ = true;
    }
  }
  const std::size_t n = std::min(size, decoded_.size());
  std::memcpy(buffer, decoded_.data(), n);
  decoded_.erase(0, n);
  return n;
}

std::size_t AnswerStream::ReadTyped(char* buffer, std::size_t size) {
  while (decoded_.empty()) {
    if (ended_) return 0;
    wchar_t units[1024];
    DWORD got = 0;
    bool read;
    DWORD error;
    {
      const TypedRead waits;
      SetLastError(ERROR_SUCCESS);
      read = calls_.ReadTyped(input_, units, static_cast<DWORD>(std::size(units)), &got);
      error = GetLastError();
    }
    // A safe point: a read that returns while an interrupt is under way,
    // cut short or ended by the handler's Enter, is no answer.
    TakeInterrupts();
    // Cut short by Ctrl-C or Ctrl-Break before the handler recorded it: no
    // answer, and read again, which the handler then cuts short too.
    const bool cut_short = got == 0 && error == ERROR_OPERATION_ABORTED;
    if (!read && !cut_short) {
      SetLastError(error);
      FailWithSystemError("cannot read standard input");
    }
    if (cut_short) continue;
    // Nothing read otherwise is the end of input; so is a line starting
    // with Ctrl-Z, as the console host and Wine's console hand it over.
    if (got == 0 || units[0] == static_cast<wchar_t>(kEndOfInput)) {
      ended_ = true;
      return 0;
    }
    decoded_ = Narrow({units, got});
  }
  const std::size_t n = std::min(size, decoded_.size());
  std::memcpy(buffer, decoded_.data(), n);
  decoded_.erase(0, n);
  return n;
}

bool AnswerStream::ReadRaw() {
  char chunk[4096];
  DWORD got = 0;
  if (!calls_.Read(input_, chunk, sizeof chunk, &got)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return false;  // the writing end has closed: the end
    FailWithSystemError("cannot read standard input");
  }
  raw_.append(chunk, got);
  return got != 0;
}

void AnswerStream::Decode(bool at_end) {
  if (form_ == Form::kUnknown) {
    if (raw_.size() < 2 && !at_end) return;  // too little yet to tell
    if (raw_.starts_with("\xff\xfe")) {
      form_ = Form::kUtf16LittleEndian;
    } else if (raw_.starts_with("\xfe\xff")) {
      form_ = Form::kUtf16BigEndian;
    } else {
      form_ = Form::kBytes;
    }
    if (form_ != Form::kBytes) raw_.erase(0, 2);  // the mark is no part of the answers
  }
  if (form_ == Form::kBytes) {
    decoded_ += raw_;
    raw_.clear();
    return;
  }
  const bool big_endian = form_ == Form::kUtf16BigEndian;
  std::wstring units;
  std::size_t taken = 0;
  for (; taken + 1 < raw_.size(); taken += 2) {
    const auto first = static_cast<unsigned char>(raw_[taken]);
    const auto second = static_cast<unsigned char>(raw_[taken + 1]);
    units += static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  // The first half of a pair waits for its second, unless nothing follows.
  if (!at_end && !units.empty() && units.back() >= 0xd800 && units.back() < 0xdc00) {
    units.pop_back();
    taken -= 2;
  }
  raw_.erase(0, at_end ? raw_.size() : taken);
  decoded_ += Narrow(units);
}

namespace {

// The prompt window in a console: one object owns whether it is open (a
// screen buffer of its own, shown while prompting and dropped when it
// closes, and so when a failure or an interrupt unwinds the run).
class ConsoleWindow {
 public:
  explicit ConsoleWindow(HANDLE output) : output_(output) {}
  ~ConsoleWindow() { Close(); }
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  bool open() const { return window_ != INVALID_HANDLE_VALUE; }
  HANDLE window() const { return window_; }

  void Open() {
    const HANDLE window =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (window == INVALID_HANDLE_VALUE) FailWithSystemError("cannot open the prompt window");
    window_ = window;
    if (!SetConsoleActiveScreenBuffer(window)) {
      const DWORD error = GetLastError();
      Close();
      SetLastError(error);
      FailWithSystemError("cannot open the prompt window");
    }
  }

  void Close() {
    const HANDLE window = std::exchange(window_, INVALID_HANDLE_VALUE);
    if (window == INVALID_HANDLE_VALUE) return;
    SetConsoleActiveScreenBuffer(output_);
    CloseHandle(window);
  }

 private:
  HANDLE output_;
  HANDLE window_ = INVALID_HANDLE_VALUE;
};

}  // namespace

struct SystemConsole::State {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  PromptOutput prompts{SystemCalls(), input, GetStdHandle(STD_OUTPUT_HANDLE)};
  ConsoleWindow window{prompts.handle()};
  AnswerStream answers{SystemCalls(), input, SystemCalls().IsConsole(input)};
};

SystemConsole::SystemConsole()
    : StandardConsole(SystemCalls().IsConsole(GetStdHandle(STD_INPUT_HANDLE))),
      state_(std::make_unique<State>()) {}

SystemConsole::~SystemConsole() = default;

std::int32_t SystemConsole::WindowWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const PromptOutput& prompts = state_->prompts;
  if (!prompts.is_console() || !GetConsoleScreenBufferInfo(prompts.handle(), &info)) return 80;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::int32_t SystemConsole::WindowHeight() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const PromptOutput& prompts = state_->prompts;
  if (!prompts.is_console() || !GetConsoleScreenBufferInfo(prompts.handle(), &info)) return 24;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void SystemConsole::OpenWindow(const WindowPlacement&) {
  if (!input_echoed() || !state_->prompts.is_console()) return;
  state_->window.Open();
}

void SystemConsole::CloseWindow(int) { state_->window.Close(); }

void SystemConsole::Write(std::string_view text) {
  const bool to_window = state_->window.open();
  const PromptOutput& prompts = state_->prompts;
  WriteText(SystemCalls(), to_window ? state_->window.window() : prompts.handle(),
            to_window || prompts.is_console(), text);
}

// A console's prompt line is ended by the shared console's own step, before
// a message; nothing here draws it again.
void SystemConsole::NotePromptLine(bool) {}

std::size_t SystemConsole::ReadSome(char* buffer, std::size_t size) {
  return state_->answers.Read(buffer, size);
}

}  // namespace quenbrastile::platform
