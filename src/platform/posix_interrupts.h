#pragma once

#include <csignal>
#include <string>

namespace quenbrastile::platform {

// SIGINT, SIGQUIT, SIGTERM and SIGHUP end the run at once with status 128 + signal,
// after undoing what the run has begun: the terminal leaves the prompt
// window's screen and a catalogue still being written is removed. SIGPIPE and
// SIGXFSZ are ignored so that the writes they stand for fail with a reason.
void InstallInterruptHandlers();

// What an interrupt must undo. Each is set while it is true and cleared after.
void NoteTerminalRestore(const char* restore_sequence);  // nullptr: nothing to restore
void NotePendingFile(const std::string* path);           // nullptr: no file to remove
void NoteFileInPlace();  // the new file has replaced the old: nothing left to undo

// Holds those signals back for its lifetime, so that a step and
// the noting of what it leaves behind happen as one.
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
