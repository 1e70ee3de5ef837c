#pragma once

// Writing from a signal handler: nothing but async-signal-safe calls.

#include <cstddef>

namespace quenbrastile::platform {

// Writes all of `text`, going on after a signal breaks in; false, with
// errno set, when the descriptor cannot be written.
bool WriteAll(int fd, const char* text, std::size_t size);
bool WriteAll(int fd, const char* text);  // a text that ends in '\0'

}  // namespace quenbrastile::platform
