#pragma once

#include <exception>
#include <string>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/unit_random.h"

namespace quenbrastile::platform {

// Readies the standard streams for the program's output, as each system
// needs: the same on every path out of main.
void PrepareStandardStreams();

// The part of the start routine every system shares: builds the system's
// console and file system, runs the main routine on them, and turns a failure
// into one line on standard error and status 1. The console and the file are
// gone, the terminal restored and any half-written file removed, before the
// line goes out.
template <typename SystemConsole, typename SystemFileSystem>
int RunUnderErrorHandling(MainRoutine main_routine) {
  try {
    SystemConsole console;
    SystemFileSystem file_system;
    SeededUnitRandom random;
    Platform platform{console, file_system, random};
    main_routine(platform);
    return 0;
  } catch (const Failure& failure) {
    ReportOnStandardError(failure.what());
  } catch (const std::exception& error) {
    ReportOnStandardError(std::string("internal error: ") + error.what());
  }
  return 1;
}

}  // namespace quenbrastile::platform
