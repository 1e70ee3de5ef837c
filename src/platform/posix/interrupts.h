#pragma once

// What the POSIX interrupt handlers must know beyond what every system's
// do (platform/interrupts.h): the terminal's prompt screen and the file to
// remove.
//
// SIGINT, SIGQUIT, SIGTERM and SIGHUP are the interrupts: after the clean-up
// the signal is raised again with its default action, so that the process
// dies by it and its caller sees how it ended. A signal ignored when the
// program starts stays ignored. SIGTSTP (Ctrl-Z) gives the terminal back
// while the program is stopped (held back while the window is open, until
// the wait for an answer lets it take effect), and SIGCONT, after Ctrl-Z or
// a stop sent from elsewhere, shows the window or the plain prompt again
// with its last text once the program is in the terminal's foreground again. SIGPIPE
// and SIGXFSZ are ignored so that the writes they stand for fail with a reason.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/terminfo.h"

namespace quenbrastile::platform {

// The prompt window, on the terminal's alternate screen, entered, cleared
// and left with `screen`, which the handlers keep. Open, it is on the
// screen only while the program is in the terminal's foreground process
// group: opened or shown in the background, it waits for the program to be
// brought to the foreground. Each returns false, with errno set, when the
// terminal cannot be written.
bool OpenTerminalWindow(const PromptScreen& screen);
bool ShowInTerminalWindow(std::string_view text);  // kept, to show again after a stop
bool CloseTerminalWindow();

// Waits, before a read at the terminal, until an answer can be read; a stop
// that comes meanwhile with the window open gives the terminal back first.
// Returns at once where there is nothing to watch (no window, or in the
// background, where the read itself must stop the program).
void AwaitTerminalInput();

// A plain text at a terminal that has no such screen, held back the same way
// while in the background; a question waiting for its answer is shown again
// when the program is continued in the foreground. False, with errno set,
// when the terminal cannot be written.
bool ShowAtTerminal(std::string_view text);

// The file a signal must remove: `name` in the folder open as `directory`;
// nullptr when there is none.
void NotePendingFile(int directory, const std::string* name);

}  // namespace quenbrastile::platform
