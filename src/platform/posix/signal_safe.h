#pragma once

// Writing whole texts, and whether the program is in its terminal's
// foreground: async-signal-safe calls, so that the fault handler's line may
// be written with them too.

#include <cstddef>

namespace quenbrastile::platform {

// Writes all of `text`, going on after a signal breaks in; false, with
// errno set, when the descriptor cannot be written.
bool WriteAll(int fd, const char* text, std::size_t size);
bool WriteAll(int fd, const char* text);  // a text that ends in '\0'

// Whether the program is in the foreground of the terminal open as `fd`.
// Only another process group holding the terminal puts the program in the
// background: a terminal that is not the program's controlling one (`su
// -c` starts a session of its own) can neither stop it nor keep it back.
bool InForeground(int fd);

}  // namespace quenbrastile::platform
