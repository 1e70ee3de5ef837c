#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/progress.h"
#include "platform/shown_text.h"
#include "platform/unit_random.h"

namespace quenbrastile::platform {

// Everything a run takes from the operating system, handed to it by the start
// routine (or by a test).
struct Platform {
  Console& console;
  FileSystem& file_system;
  RandomSource& random;
  Progress& progress;  // how far the catalogue is, where a person watches
  TextCharacters characters = TextCharacters::kAscii;  // what its messages show as they are
};

using MainRoutine = void (*)(Platform&);

// Runs the main routine under the program's error handling, its random
// source seeded with `seed` and its catalogue written in `folder` ("" for
// the current one), and returns the exit status: 0 when it completes; 1,
// after one line on standard error, when a platform operation fails, or
// before anything is asked when `folder` is not one. Its messages show
// `characters` as they are.
int StartProgram(MainRoutine main_routine, std::uint64_t seed, TextCharacters characters,
                 std::string_view folder = "");

// Prints text, whole, on standard output or standard error, and returns
// `status`; 1, after one line on standard error, if it could not be written.
int PrintAnswer(std::string_view text, bool on_standard_error, int status,
                TextCharacters characters);

}  // namespace quenbrastile::platform
