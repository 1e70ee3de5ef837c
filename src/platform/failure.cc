#include "platform/failure.h"

namespace quenbrastile::platform {

void Fail(std::string_view what, std::string_view reason) {
  std::string message(what);
  message += ": ";
  message += reason;
  throw Failure(message);
}

}  // namespace quenbrastile::platform
