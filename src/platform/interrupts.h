#pragma once

namespace quenbrastile::platform {

// Interrupts (signals on POSIX systems; Ctrl-C, Ctrl-Break and the console
// closing on Windows) end the run at once, after undoing what it has begun:
// the prompt window's screen goes, a catalogue still being written is
// removed, and one line goes to standard error. The process then ends as the
// system's own handling would have ended it, so that its caller sees how.
void InstallInterruptHandlers();

// The one line an interrupt leaves on standard error, on every system:
// kStoppedBy, what stopped the run ("SIGINT", "Ctrl-C"), kNothingWritten.
// Plain arrays, so that a signal handler can write them as they stand.
inline constexpr char kStoppedBy[] = "quenbrastile: stopped by ";
inline constexpr char kNothingWritten[] = "; no catalogue written\n";

// Whether a plain prompt waits on a line of its own, unended, so that a
// message must start below it. Kept here alone, where a handler can read it.
void NotePromptLineOpen(bool open);
bool PromptLineOpen();

// The catalogue is in place: the run is complete, and an interrupt from now
// on lets the run end with 0, so that no status says nothing changed.
void NoteRunComplete();

// Defers interrupts for its lifetime, so that a step and the noting of
// what it leaves behind happen as one: one that comes meanwhile is handled
// as the deferral ends. Deferrals nest, on every system, per thread: one
// made within another on the same thread changes nothing, and only the
// outermost one's end lets interrupts through again. Each system's calls
// that must be made within one say so, and check it.
class InterruptsDeferred {
 public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

}  // namespace quenbrastile::platform
