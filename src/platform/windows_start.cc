#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/start.h"
#include "platform/windows_console.h"
#include "platform/windows_file_system.h"
#include "platform/windows_interrupts.h"

namespace quenbrastile::platform {

// Text ends in a line feed alone, as on every other system.
void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

int StartProgram(MainRoutine main_routine) {
  PrepareStandardStreams();
  InstallInterruptHandlers();
  return RunUnderErrorHandling<WindowsConsole, WindowsFileSystem>(main_routine);
}

}  // namespace quenbrastile::platform
