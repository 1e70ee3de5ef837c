#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/posix/signal_safe.h"

namespace quenbrastile::platform {

std::string SystemErrorText(unsigned long error) { return std::strerror(static_cast<int>(error)); }

void FailWithSystemError(std::string_view what) {
  Fail(what, SystemErrorText(static_cast<unsigned long>(errno)));
}

bool WriteStandardError(std::string_view text) {
  return WriteAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace quenbrastile::platform
