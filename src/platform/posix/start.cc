#include "platform/posix/start.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/shown_text.h"
#include "platform/system.h"

namespace quenbrastile::platform {

void FillClosedStandardStreams(const char* stand_in) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int flags = fd == STDERR_FILENO ? O_WRONLY : O_RDONLY;
    const int opened = open(stand_in, flags);
    if (opened < 0) {
      ReportOnStandardError("cannot open " + std::string(stand_in) +
                                " for a closed standard stream: " +
                                SystemErrorText(static_cast<unsigned long>(errno)),
                            TextCharacters::kAscii);  // before the locale is read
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

// The locale's character set, read from the environment and then put back,
// so that nothing else the program does depends on the locale.
TextCharacters SystemTextCharacters() {
  const char* const initial = std::setlocale(LC_CTYPE, nullptr);
  const std::string kept = initial ? initial : "C";
  if (!std::setlocale(LC_CTYPE, "")) return TextCharacters::kAscii;
  const std::string_view set = nl_langinfo(CODESET);
  const bool utf8 = set == "UTF-8" || set == "utf-8" || set == "UTF8" || set == "utf8";
  std::setlocale(LC_CTYPE, kept.c_str());
  return utf8 ? TextCharacters::kUtf8 : TextCharacters::kAscii;
}

std::string StandardOutputText(std::string_view text) { return std::string(text); }

// A terminal's window outlives the run.
void LetTheMessageBeRead() {}

}  // namespace quenbrastile::platform
