#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/shown_text.h"
#include "platform/system.h"
#include "platform/windows/strings.h"

namespace quenbrastile::platform {

// A console shows UTF-16 whatever its code page, and a file or a pipe gets
// UTF-8: every printable character can be shown.
TextCharacters SystemTextCharacters() { return TextCharacters::kUtf8; }

std::string StandardOutputText(std::string_view text) {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return std::string(text);
  return WithCrLf(text);
}

// Text ends in a line feed alone, as on every other system; the line ends
// of the help, the version and the messages are StandardOutputText's and
// WriteStandardError's.
void PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace quenbrastile::platform
