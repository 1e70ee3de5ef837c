#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/system.h"

namespace quenbrastile::platform {

// Text ends in a line feed alone, as on every other system.
void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace quenbrastile::platform
