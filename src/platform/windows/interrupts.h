#pragma once

// What the Windows console handler offers beyond what every system's does
// (platform/interrupts.h). Ctrl-C, Ctrl-Break and the console closing are
// the interrupts: the handler, on a thread of its own, only records the
// first and waits for the main line to end the process at its next safe
// point. The process ends with the status the
// system's own handler gives, STATUS_CONTROL_C_EXIT. A catalogue still being
// written goes with the process: it is marked for deletion from its
// creation.

namespace quenbrastile::platform {

// Waits until `ready` is signalled, taking interrupts meanwhile (throws
// Interrupted): the wait for a piped answer, which a read would block past.
void WaitForOrInterrupted(void* ready);

// Waits until an interrupt comes or `most` milliseconds have passed, then
// takes interrupts: the wait for another run's lock, between its tries.
void WaitForAnInterrupt(unsigned long most);

// Marks, for its lifetime, the main line's wait in a typed console read,
// which Ctrl-C cuts short on Windows but Wine lets go on until Enter: the
// handler then ends it with an Enter of its own, before it records the
// interrupt; the read waits for that record as it ends, and the
// interrupt's message window lets that Enter go.
class TypedRead {
 public:
  TypedRead();
  ~TypedRead();
  TypedRead(const TypedRead&) = delete;
  TypedRead& operator=(const TypedRead&) = delete;
};

// After the message window's wait for Enter: an interrupt then ends the
// process at once, as it would have the message alone been left to read.
void EndIfInterrupted();

}  // namespace quenbrastile::platform
