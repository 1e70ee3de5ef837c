#pragma once

// The prompt window at a terminal: its screen of its own, entered, cleared
// and left with the terminal's own sequences, or plain lines where the
// terminal has none; either kept back while the program is in the
// background, and shown again when it is continued in the foreground. One
// object owns all of it: whether the window is open and on the screen, what
// is shown, and whether a plain prompt waits on an unended line. Its one
// undo is CloseWindow, which its destructor calls when a failure or an
// interrupt unwinds the run; stops and continues reach it in AwaitInput,
// the wait for an answer, where interrupts are taken too.

#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/terminfo.h"

namespace quenbrastile::platform {

class TerminalScreen {
 public:
  // Where the prompts go: `fd`, standard output or the terminal the answers
  // are typed at; `screen`, the window's own screen where the terminal has
  // one.
  TerminalScreen(int fd, std::optional<PromptScreen> screen);
  // Gives the terminal back, if the window is still open (unwinding from a
  // failure or an interrupt, before its message goes out).
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  bool window_open() const { return window_open_; }

  // The prompt window, on the terminal's alternate screen. Open, it is on
  // the screen only while the program is in the terminal's foreground
  // process group: opened or shown in the background, it waits for the
  // program to be brought to the foreground. While it is open, a stop is
  // held until the wait for an answer has given the user's screen back.
  // Each returns false, with errno set, when the terminal cannot be
  // written; OpenWindow does nothing, and succeeds, where there is no
  // screen for it.
  bool OpenWindow();
  bool ShowInWindow(std::string_view text);  // kept, to show again after a stop
  bool CloseWindow();

  // Waits before every read of the answers until one can be read, taking
  // interrupts meanwhile (throws Interrupted). A stop (Ctrl-Z) held
  // meanwhile gives the terminal back and then takes effect; a continue
  // shows the window or the question again. In the background it stops the
  // program for input, as a read at the terminal there would, rather than
  // wait unseen.
  void AwaitInput();

  // A plain text at a terminal that has no such screen, kept back the same
  // way while in the background; a question waiting for its answer is
  // shown again when the program is continued in the foreground. False,
  // with errno set, when the terminal cannot be written.
  bool ShowAtTerminal(std::string_view text);

  // Whether a plain prompt waits on a line of its own, unended, noted in
  // the same step as the text that opened or ended it.
  void NotePromptLine(bool open) { prompt_line_open_ = open; }

 private:
  bool Put(const std::string& sequence) const;
  bool EnterWindow();
  void BeforeStop();
  void AfterContinue(bool stopped);

  int fd_;  // where the prompts go
  bool has_screen_ = false;
  // The terminal's own sequences for the window's screen (PromptScreen).
  std::string enter_, clear_, leave_;
  bool window_open_ = false;
  bool window_on_screen_ = false;
  std::string last_text_;   // the last text at the terminal, to show again
  bool kept_back_ = false;  // a plain text waits for the foreground
  bool prompt_line_open_ = false;
};

}  // namespace quenbrastile::platform
