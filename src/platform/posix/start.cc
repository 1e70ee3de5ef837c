#include "platform/posix/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/failure.h"
#include "platform/system.h"

namespace quenbrastile::platform {

void FillClosedStandardStreams(const char* stand_in) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int flags = fd == STDERR_FILENO ? O_WRONLY : O_RDONLY;
    const int opened = open(stand_in, flags);
    if (opened < 0) {
      ReportOnStandardError(
          "cannot open " + std::string(stand_in) +
          " for a closed standard stream: " + SystemErrorText(static_cast<unsigned long>(errno)));
      std::_Exit(1);
    }
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// A standard descriptor closed by the caller would otherwise be handed to the
// next file opened, and prompts or messages would land in the catalogue.
void PrepareStandardStreams() { FillClosedStandardStreams("/dev/null"); }

// A terminal's window outlives the run.
void LetTheMessageBeRead() {}

}  // namespace quenbrastile::platform
