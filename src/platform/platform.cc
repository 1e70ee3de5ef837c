#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "platform/progress.h"
#include "platform/system.h"
#include "platform/unit_random.h"

namespace quenbrastile::platform {

// The console and the file are gone, the terminal restored and any
// half-written file removed, before a failure's or an interrupt's line goes
// out.
int StartProgram(MainRoutine main_routine, std::uint64_t seed, TextCharacters characters,
                 std::string_view folder) {
  PrepareStandardStreams();
  HoldInterrupts();
  // Out of memory, nothing could be thrown or said the usual way.
  std::set_new_handler(EndOutOfMemory);
  try {
    SystemConsole console;
    // Someone typing the answers waits for another run; a script ends at
    // once. A folder that is none is refused here, before anything is asked.
    SystemFileSystem file_system(
        characters, console.AnswersAreTyped() ? OtherRun::kWaitForIt : OtherRun::kRefuse, folder);
    SeededUnitRandom random(seed);
    const std::unique_ptr<Progress> progress = SystemProgress();
    Platform platform{console, file_system, random, *progress, characters};
    main_routine(platform);
    return 0;
  } catch (const Interrupted& interrupted) {
    // The echo of a typed interrupt that nothing took away ends its line.
    std::string line = interrupted.echoed() ? "\n" : "";
    line += kStoppedBy + interrupted.name() + kNothingWritten;
    static_cast<void>(WriteStandardError(line));
    EndAsInterrupted(interrupted);
  } catch (const Failure& failure) {
    ReportOnStandardError(failure.what(), characters);
  } catch (const std::exception& error) {
    ReportOnStandardError(std::string("internal error: ") + error.what(), characters);
  }
  LetTheMessageBeRead();
  return 1;
}

int PrintAnswer(std::string_view text, bool on_standard_error, int status,
                TextCharacters characters) {
  PrepareStandardStreams();
  // A usage error quotes what was typed, in whatever language: it goes out
  // as the failure line does, in the console's own characters.
  if (on_standard_error) {
    // A line standard error refuses has no stream left to tell of it, and
    // the status still says what was wrong.
    if (WriteStandardError(text)) LetTheMessageBeRead();
    return status;
  }
  const std::string shown = StandardOutputText(text);
  errno = 0;
  if (std::fwrite(shown.data(), 1, shown.size(), stdout) == shown.size() &&
      std::fflush(stdout) == 0) {
    LetTheMessageBeRead();  // the help in a window of its own is there to be read
    return status;
  }
  const unsigned long error = static_cast<unsigned long>(errno);
  ReportOnStandardError("cannot write to standard output: " +
                            (error != 0 ? SystemErrorText(error) : std::string("write error")),
                        characters);
  LetTheMessageBeRead();
  return 1;
}

}  // namespace quenbrastile::platform
