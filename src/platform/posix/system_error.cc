#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace quenbrastile::platform {

std::string SystemErrorText(unsigned long error) { return std::strerror(static_cast<int>(error)); }

void FailWithSystemError(std::string_view what) {
  Fail(what, SystemErrorText(static_cast<unsigned long>(errno)));
}

}  // namespace quenbrastile::platform
