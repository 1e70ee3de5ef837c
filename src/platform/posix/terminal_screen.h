#pragma once

// The prompt window at a terminal: its screen of its own, entered, cleared
// and left with the terminal's own sequences, or plain lines where the
// terminal has none; either kept back while the program is in the
// background, and shown again when it is continued in the foreground. A
// client of the signal handling (posix/interrupts.h), which calls it back
// around an interrupt, a stop and a continue.

#include <string_view>

#include "platform/posix/terminfo.h"

namespace quenbrastile::platform {

// Where the prompts go, from the console's making until it goes: `fd`,
// standard output or the terminal the answers are typed at. Registers the
// screen with the signal handling, which then undoes or redraws it.
void StartTerminalScreen(int fd);
void EndTerminalScreen();

// The prompt window, on the terminal's alternate screen, entered, cleared
// and left with `screen`, kept where the signal handlers can reach it. Open,
// it is on the screen only while the program is in the terminal's foreground
// process group: opened or shown in the background, it waits for the program
// to be brought to the foreground. While it is open, a stop is held until
// the wait for an answer has given the user's screen back. Each returns
// false, with errno set, when the terminal cannot be written.
bool OpenTerminalWindow(const PromptScreen& screen);
bool ShowInTerminalWindow(std::string_view text);  // kept, to show again after a stop
bool CloseTerminalWindow();

// Waits, before a read at the terminal with the window open, until an
// answer can be read; a stop (Ctrl-Z) that comes meanwhile gives the
// terminal back and then takes effect. In the background it stops the
// program for input, as a read there would, rather than wait unseen.
// Returns at once where there is nothing to watch (no window, or no way to
// hold a stop).
void AwaitTerminalInput();

// A plain text at a terminal that has no such screen, kept back the same way
// while in the background; a question waiting for its answer is shown again
// when the program is continued in the foreground. False, with errno set,
// when the terminal cannot be written.
bool ShowAtTerminal(std::string_view text);

}  // namespace quenbrastile::platform
