#include <fcntl.h>
#include <unistd.h>

#include "platform/system.h"

namespace quenbrastile::platform {

// A standard descriptor closed by the caller would otherwise be handed to the
// next file opened, and prompts or messages would land in the catalogue. Fill
// the gap with /dev/null opened the wrong way round for output, so writing a
// prompt to a closed standard output still fails as it should.
void PrepareStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int flags = fd == STDERR_FILENO ? O_WRONLY : O_RDONLY;
    const int opened = open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// A terminal's window outlives the run.
void LetTheMessageBeRead() {}

}  // namespace quenbrastile::platform
