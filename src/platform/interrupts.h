#pragma once

// Interrupts (signals on POSIX systems; Ctrl-C, Ctrl-Break and the console
// closing on Windows) are held from the start of the run and taken only at
// its own safe points:
//
//   - the wait for an answer (each system's console);
//   - each report of the entry loop (the progress, shown or not);
//   - the wait for another run's lock;
//   - the last check before the catalogue is put in place.
//
// No wait of the run blocks past one: each is one of these points, or is
// bounded. An interrupt taken is thrown as Interrupted, which unwinds the
// run as a failure does, through the same destructors: the prompt window,
// the progress line and the hidden file go. The start routine then writes
// the one line, lets it be read where it must (Windows' message window),
// and ends the process as the interrupt would have (EndAsInterrupted). Once
// the catalogue is in place there is no safe point left: an interrupt then
// is let go, and the run ends with 0.
//
// Calling sequence: HoldInterrupts once, first; TakeInterrupts at each safe
// point, on the main line; EndAsInterrupted after the line. Running out of
// memory is no interrupt: EndOutOfMemory, the allocator's new handler.

#include <string>
#include <utility>

namespace quenbrastile::platform {

// An interrupt taken at a safe point, on its way to the start routine.
class Interrupted {
 public:
  // `cause`: the signal's number on POSIX systems, the console event on
  // Windows; `name`, what the line calls it ("SIGINT", "Ctrl-C");
  // `echoed`, the terminal echoed it (^C) where the cursor stood.
  Interrupted(int cause, std::string name, bool echoed)
      : cause_(cause), name_(std::move(name)), echoed_(echoed) {}
  int cause() const { return cause_; }
  const std::string& name() const { return name_; }
  // Whether the echo still stands on a line of its own making, which the
  // line must start below; noted ended by what takes that line away.
  bool echoed() const { return echoed_; }
  void NoteEchoEnded() { echoed_ = false; }

 private:
  int cause_;
  std::string name_;
  bool echoed_;
};

// The one line an interrupt leaves on standard error, on every system:
// kStoppedBy, its name, kNothingWritten.
inline constexpr char kStoppedBy[] = "quenbrastile: stopped by ";
inline constexpr char kNothingWritten[] = "; no catalogue written\n";

// The line running out of memory leaves (EndOutOfMemory), on every system:
// kOutOfMemory, or kOutOfMemoryOnceInPlace once the catalogue is in place.
inline constexpr char kOutOfMemory[] = "quenbrastile: out of memory; no catalogue written\n";
inline constexpr char kOutOfMemoryOnceInPlace[] =
    "quenbrastile: warning: out of memory once the new catalogue was in place\n";

// From the start of the run: interrupts held, and the one handler for
// faults (POSIX systems) installed.
void HoldInterrupts();

// A safe point: throws Interrupted if one has come. Nothing where none is
// held (a unit test's process).
void TakeInterrupts();

// After the line: ends the process as the interrupt would have, so that its
// caller sees how (the signal raised again; Windows' exit status for
// Ctrl-C, after the message window's wait unless the console is closing).
[[noreturn]] void EndAsInterrupted(const Interrupted& interrupted);

// Ends the run that has run out of memory, which nothing may then be
// allocated to report: the hidden file goes, the fixed line is written, and
// the process exits with 1; or, once the catalogue is in place, with 0,
// after a warning. Installed as the allocator's new handler, so that
// running out never throws, which would itself need memory.
[[noreturn]] void EndOutOfMemory();

// What the handler of running out of memory must know: whether the
// catalogue is in place. Noted by the file layer when it is, and taken
// back when a replacement begins (a test's process makes many).
void NoteCatalogueInPlace(bool in_place);

}  // namespace quenbrastile::platform
