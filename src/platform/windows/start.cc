#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/shown_text.h"
#include "platform/system.h"
#include "platform/windows/message_window.h"

namespace quenbrastile::platform {

// A console shows UTF-16 whatever its code page, and a file or a pipe gets
// UTF-8: every printable character can be shown.
TextCharacters SystemTextCharacters() { return TextCharacters::kUtf8; }

// Text ends in a line feed alone, as on every other system. An interrupt's
// message waits to be read as a failure's does.
void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  RegisterTheMessageWindow();
}

}  // namespace quenbrastile::platform
