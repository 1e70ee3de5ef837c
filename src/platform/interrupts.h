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

// The line running out of memory leaves (EndOutOfMemory), on every system:
// kOutOfMemory, or kOutOfMemoryOnceInPlace once the catalogue is in place.
inline constexpr char kOutOfMemory[] = "quenbrastile: out of memory; no catalogue written\n";
inline constexpr char kOutOfMemoryOnceInPlace[] =
    "quenbrastile: warning: out of memory once the new catalogue was in place\n";

// What an interrupt that comes now does, as a client's state says.
enum class InterruptNow {
  kUndo,          // the clients undo what they have begun, the line goes out, the process ends
  kLetTheRunEnd,  // nothing is left to undo: the interrupt is let go, the run ends with 0
  kEndAtOnce,     // the run's last message waits only to be read: the process ends, silent
};

// How the process is leaving, for a client's on_the_way_out.
enum class WayOut {
  kInterrupted,    // by an interrupt, its line written
  kWindowClosing,  // by the window closing, which takes the process with it whatever it does
  kFault,          // by a fault signal (POSIX systems): nothing drawn is undone, nothing said
};

// A client of the interrupt layer: a part of the run with something on the
// screen or the disk that an interrupt, a stop or a continue must undo or
// redo. It keeps that state itself, where its hooks reach it through
// `self`; the interrupt layer keeps none of it, and knows only the table.
// Any hook may be null. On POSIX systems every hook runs in a signal
// handler or with interrupts deferred, one at a time, so it may use only
// async-signal-safe calls; on Windows, on the handler's own thread, while
// the main line waits outside any deferral.
struct InterruptClient {
  void* self = nullptr;
  // Asked before anything else is done for an interrupt; the first client
  // that says other than kUndo decides. On Windows it may be asked outside
  // any deferral, so it may read only what lasts as long as the process.
  InterruptNow (*now)(void* self) = nullptr;
  // Whether what it has drawn takes the cursor's line, which before_message
  // takes away, and a typed interrupt's echo with it: then no client ends
  // the echo's line, so that no empty line stays behind. Asked of every
  // client before any before_message, so their order does not matter.
  bool (*on_the_cursor_line)(void* self) = nullptr;
  // Before an interrupt's message: what is drawn goes, so that the message
  // lands on the user's own screen, on a line of its own. `echoed`: the
  // terminal echoed the typed interrupt (^C) where the cursor stood.
  void (*before_message)(void* self, bool echoed) = nullptr;
  // Before a held stop takes effect (POSIX systems only; see HoldStops in
  // posix/interrupts.h): the terminal is given back as the user had it,
  // for the shell's notices.
  void (*before_stop)(void* self) = nullptr;
  // After every continue (`stopped`), and at once when a held stop let
  // through did not stop the program, as in an orphaned process group,
  // whose stops the kernel discards (not `stopped`). POSIX systems only. A
  // client draws again only where the program is in the terminal's
  // foreground, which it judges on its own terminal.
  void (*after_continue)(void* self, bool stopped) = nullptr;
  // After the terminal was resized (SIGWINCH; POSIX systems only). Deferred
  // as interrupts are, so it never comes in the middle of a drawing.
  void (*after_resize)(void* self) = nullptr;
  // The last thing before the process ends, after the message: what must
  // not outlive it goes (a temporary file), or waits (a message to be read).
  void (*on_the_way_out)(void* self, WayOut way) = nullptr;
};

// A client registers once its state is ready for the hooks and removes
// itself before that state goes; both within an InterruptsDeferred. A small
// fixed table, so that a handler never allocates: kMostInterruptClients at
// once. The hooks are called in the order the clients registered.
inline constexpr int kMostInterruptClients = 6;
int AddInterruptClient(const InterruptClient& client);  // a handle for RemoveInterruptClient
void RemoveInterruptClient(int handle);

// Before the run writes a line on standard error while it goes on (a
// warning, a notice): each client whose drawing takes the cursor's line
// (on_the_cursor_line) takes it away with its before_message, as before an
// interrupt's message, so that the line starts a row of its own. Within an
// InterruptsDeferred that covers the writing too, so that nothing is drawn
// again in between.
void ClearTheCursorLine();

// Defers interrupts for its lifetime, so that a step and the noting of
// what it leaves behind happen as one: one that comes meanwhile is handled
// as the deferral ends. Deferrals nest, on every system, per thread: one
// made within another on the same thread changes nothing, and only the
// outermost one's end lets interrupts through again. The calls that must be
// made within one say so, and check it.
class InterruptsDeferred {
 public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

// Ends the run that has run out of memory, which nothing may then be
// allocated to report: the clients undo what they have begun as for an
// interrupt, one line goes to standard error, and the process exits with 1;
// or, once the catalogue is in place (a client's `now` says
// kLetTheRunEnd), with 0, after a warning. Installed as the allocator's new
// handler, so that running out never throws, which would itself need memory.
[[noreturn]] void EndOutOfMemory();

// Aborts, naming `what`, unless called within an InterruptsDeferred.
void RequireInterruptsDeferred(const char* what);

}  // namespace quenbrastile::platform
