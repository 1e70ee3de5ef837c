#pragma once

#include <csignal>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// SIGINT, SIGQUIT, SIGTERM and SIGHUP end the run at once, after undoing
// what it has begun: the terminal leaves the prompt window's screen, a
// catalogue still being written is removed, and one line goes to standard
// error. Then the signal is raised again with its default action, so that the
// process dies by it and its caller sees how it ended. A signal ignored when
// the program starts stays ignored. SIGTSTP (Ctrl-Z) gives the terminal back
// while the program is stopped, and SIGCONT brings the window back with its
// last text once the program is in the terminal's foreground again. SIGPIPE
// and SIGXFSZ are ignored so that the writes they stand for fail with a reason.
void InstallInterruptHandlers();

// The prompt window, on the terminal's alternate screen. Open, it is on the
// screen only while the program is in the terminal's foreground process
// group: opened or shown in the background, it waits for the program to be
// brought to the foreground. Each returns false, with errno set, when the
// terminal cannot be written.
bool OpenTerminalWindow();
bool ShowInTerminalWindow(std::string_view text);  // kept, to show again after a stop
bool CloseTerminalWindow();

// A prompt waits on a line of its own, unended: a message must start below it.
void NotePromptLineOpen(bool open);

// The file a signal must remove: `name` in the folder open as `directory`;
// nullptr when there is none.
void NotePendingFile(int directory, const std::string* name);

// The catalogue is in place: the run is complete, and an interrupt from now
// on is let go, so that no status says the catalogue was left as it was.
void NoteRunComplete();

// Holds those signals back for its lifetime, so that a step and the noting of
// what it leaves behind happen as one.
class InterruptsDeferred {
 public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace quenbrastile::platform
