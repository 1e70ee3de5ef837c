#pragma once

#include <csignal>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// SIGINT, SIGQUIT, SIGTERM and SIGHUP end the run at once with status
// 128 + signal, after undoing what the run has begun: the terminal leaves the
// prompt window's screen and a catalogue still being written is removed.
// SIGTSTP (Ctrl-Z) gives the terminal back while the program is stopped and
// shows the window again, with its last prompt, when it goes on. SIGPIPE and
// SIGXFSZ are ignored so that the writes they stand for fail with a reason.
void InstallInterruptHandlers();

// What a signal must undo or redo. Each is set while it is true and cleared after.
// The prompt window's screen: how to enter and to leave it; nullptrs once closed.
void NoteTerminalWindow(const char* enter_sequence, const char* leave_sequence);
void NoteShownText(std::string_view text);      // the last prompt, to show again
void NotePendingFile(const std::string* path);  // nullptr: no file to remove
void NoteFileInPlace();  // the new file has replaced the old: nothing left to undo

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
