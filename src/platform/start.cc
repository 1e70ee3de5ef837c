/*
 * Writes a text to standard output or standard error and turns the outcome into the exit status.
 */
#include "platform/start.h"

#include <cerrno>
#include <cstdio>

namespace quenbrastile::platform {

int PrintAnswer(std::string_view text, bool on_standard_error, int status) {
  PrepareStandardStreams();
  std::FILE* stream = on_standard_error ? stderr : stdout;
  // Cleared so that a failure that sets no errno is reported as "write error", not as some earlier
  // call's error.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) {
    return status;
  }
  const unsigned long error = static_cast<unsigned long>(errno);
  if (on_standard_error) return 1;  // no stream left to tell
  ReportOnStandardError("cannot write to standard output: " +
                        (error != 0 ? SystemErrorText(error) : std::string("write error")));
  return 1;
}

}  // namespace quenbrastile::platform
