#pragma once

// The prompt window at a terminal: its screen of its own, entered, cleared
// and left with the terminal's own sequences, or plain lines where the
// terminal has none; either held back while the program is in the
// background, and shown again when it is continued in the foreground.

#include <string_view>

#include "platform/posix/terminfo.h"

namespace quenbrastile::platform {

// The prompt window, on the terminal's alternate screen, entered, cleared
// and left with `screen`, kept where the signal handlers can reach it. Open,
// it is on the screen only while the program is in the terminal's foreground
// process group: opened or shown in the background, it waits for the program
// to be brought to the foreground. Each returns false, with errno set, when
// the terminal cannot be written.
bool OpenTerminalWindow(const PromptScreen& screen);
bool ShowInTerminalWindow(std::string_view text);  // kept, to show again after a stop
bool CloseTerminalWindow();

// A plain text at a terminal that has no such screen, held back the same way
// while in the background; a question waiting for its answer is shown again
// when the program is continued in the foreground. False, with errno set,
// when the terminal cannot be written.
bool ShowAtTerminal(std::string_view text);

// Waits, before a read at the terminal, until an answer can be read; a stop
// (Ctrl-Z) that comes meanwhile with the window open gives the terminal back
// and then takes effect. Returns at once where there is nothing to watch (no
// window, or in the background, where the read itself must stop the program).
void AwaitTerminalInput();

// For the signal handlers, async-signal-safe. Before an interrupt's message:
// the window's screen goes, or a line waiting on a prompt, or on the echo of
// a typed interrupt (`echoed`), is ended. After a continue in the
// foreground: the window or the waiting question is shown again.
void ClearTheWayForAMessage(bool echoed);
void ShowAgainAfterAContinue();

}  // namespace quenbrastile::platform
