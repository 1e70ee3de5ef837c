#pragma once

// The standard streams as the Windows console reads and shows them, apart
// from the console itself, so that tests can stand in for what Wine does
// differently from the console host.
//
// Typed at a console, answers are read as UTF-16 and handed over as UTF-8.
// A line starting with Ctrl-Z, or a read that brings nothing while no
// interrupt cut it short, is the end of input. Piped, the answers may be
// UTF-16 with a byte-order mark, in either byte order (a file Notepad saved
// as "Unicode"), and are then read as UTF-8; a Ctrl-Z ends them, as the
// system's own commands take it. Text for a console goes to it as UTF-16,
// so that it reads right whatever the console's code page; to a pipe or a
// file, as UTF-8.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// What reading and showing ask of the system, one call each.
class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;
  // GetConsoleMode: whether the handle is a console.
  virtual bool IsConsole(HANDLE handle);
  // ReadFile, for a pipe or a file; false, with the last error set, when it fails.
  virtual bool Read(HANDLE input, char* buffer, DWORD size, DWORD* got);
  // ReadConsoleW, for a console: a read that Ctrl-C or Ctrl-Break cut short
  // brings nothing and leaves ERROR_OPERATION_ABORTED as the last error.
  virtual bool ReadTyped(HANDLE console, wchar_t* buffer, DWORD size, DWORD* got);
  // WriteConsoleW on a console: `written` counts UTF-16 units.
  virtual bool WriteToConsole(HANDLE console, std::wstring_view text, DWORD* written);
  // WriteFile on anything else.
  virtual bool WriteBytes(HANDLE file, std::string_view bytes, DWORD* written);
  // The console's screen (CONOUT$), whatever the standard streams are;
  // INVALID_HANDLE_VALUE where the process has no console.
  virtual HANDLE OpenConsoleOutput();
  virtual void Close(HANDLE handle);
};

// Where the prompts, the explanation of a wrong answer and the prompt window
// go: to the console the answers are typed at, whatever standard output is
// (`> log.txt`, `> NUL`), as a terminal keeps them on POSIX systems; with
// the answers piped, to standard output.
class PromptOutput {
 public:
  PromptOutput(ConsoleCalls& calls, HANDLE input, HANDLE output);
  ~PromptOutput();
  PromptOutput(const PromptOutput&) = delete;
  PromptOutput& operator=(const PromptOutput&) = delete;

  HANDLE handle() const { return handle_; }
  bool is_console() const { return is_console_; }

 private:
  ConsoleCalls& calls_;
  HANDLE handle_;
  bool is_console_;
  bool opened_ = false;  // the console opened for it, closed with it
};

// Shows the text, as UTF-16 where `is_console`; throws Failure.
void WriteText(ConsoleCalls& calls, HANDLE target, bool is_console, std::string_view text);

// Shows the text on standard error: as UTF-16 where that is a console, and
// elsewhere as UTF-8 with every line ending in CR LF. Where `console_too`
// (the message will wait in a console of the run's own) and standard error
// is not that console, the console shows it as well, so that the window
// waiting for Enter shows what it waits for, and the file still keeps it.
// False, with the last error set, where standard error cannot take it: a
// failure's own line has no stream left to tell of that.
bool WriteStandardError(ConsoleCalls& calls, HANDLE error, std::string_view text,
                        bool console_too = false);

// Reads answers from standard input as UTF-8, ending where Windows ends them.
class AnswerStream {
 public:
  AnswerStream(ConsoleCalls& calls, HANDLE input, bool is_console)
      : calls_(calls), input_(input), is_console_(is_console) {}

  // Fills the buffer with what there is and returns how much; 0 at the end.
  // Throws Failure.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  enum class Form { kUnknown, kBytes, kUtf16LittleEndian, kUtf16BigEndian };

  std::size_t ReadTyped(char* buffer, std::size_t size);
  // One read of the pipe or file, false at its end.
  bool ReadRaw();
  void Decode(bool at_end);

  ConsoleCalls& calls_;
  HANDLE input_;
  bool is_console_;
  Form form_ = Form::kUnknown;
  std::string raw_;      // read and not yet decoded
  std::string decoded_;  // UTF-8, not yet handed over
  bool ended_ = false;
};

}  // namespace quenbrastile::platform
