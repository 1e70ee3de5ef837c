#pragma once

// The prompt window at a terminal: its screen of its own, entered, cleared
// and left with the terminal's own sequences, or plain lines where the
// terminal has none; either kept back while the program is in the
// background, and shown again when it is continued in the foreground. One
// object owns all of it: whether the window is open and on the screen, what
// is shown, and whether a plain prompt waits on an unended line. It is a
// client of the interrupt layer (platform/interrupts.h) for its lifetime,
// which calls it back around an interrupt, a stop and a continue.

#include <csignal>
#include <cstddef>
#include <optional>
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
  // failure, before its message goes out).
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  bool window_open() const { return window_open_ != 0; }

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

  // Waits, before a read at the terminal with the window open, until an
  // answer can be read; a stop (Ctrl-Z) that comes meanwhile gives the
  // terminal back and then takes effect. In the background it stops the
  // program for input, as a read there would, rather than wait unseen.
  // Returns at once where there is nothing to watch (no window, or no way
  // to hold a stop).
  void AwaitInput();

  // A plain text at a terminal that has no such screen, kept back the same
  // way while in the background; a question waiting for its answer is
  // shown again when the program is continued in the foreground. False,
  // with errno set, when the terminal cannot be written.
  bool ShowAtTerminal(std::string_view text);

  // Whether a plain prompt waits on a line of its own, unended, so that an
  // interrupt's message must start below it. Called with interrupts
  // deferred, in the same step as the text that opened or ended it.
  void NotePromptLine(bool open) { prompt_line_open_ = open; }

 private:
  // A terminal's sequence, kept with its length: it may contain any byte.
  struct Sequence {
    char text[kLongestScreenSequence] = {};
    std::size_t size = 0;
  };

  // The interrupt layer's calls, async-signal-safe.
  static void BeforeMessage(void* self, bool echoed);
  static void BeforeStop(void* self);
  static void AfterContinue(void* self, bool stopped);

  static void Keep(Sequence& kept, const std::string& sequence);
  bool Put(const Sequence& sequence) const;
  bool EnterWindow();
  void KeepShown(std::string_view text);
  bool ShowAgain() const;

  int fd_;  // where the prompts go
  bool has_screen_ = false;
  // The terminal's own sequences for the window's screen (PromptScreen).
  Sequence enter_, clear_, leave_;
  volatile std::sig_atomic_t window_open_ = 0;
  volatile std::sig_atomic_t window_on_screen_ = 0;
  char shown_[512] = {};  // the last text at the terminal, to show again
  std::size_t shown_size_ = 0;
  volatile std::sig_atomic_t unshown_ = 0;  // a plain text waits for the foreground
  volatile std::sig_atomic_t prompt_line_open_ = 0;
  int client_ = -1;  // the handle the interrupt layer knows it by
};

}  // namespace quenbrastile::platform
