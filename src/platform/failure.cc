#include "platform/failure.h"

#include <cstdio>

namespace quenbrastile::platform {

void Fail(std::string_view what, std::string_view reason) {
  std::string message(what);
  message += ": ";
  message += reason;
  throw Failure(message);
}

void FailWithSystemError(std::string_view what, unsigned long error) {
  Fail(what, SystemErrorText(error));
}

void ReportOnStandardError(std::string_view message) {
  const std::string line = "quenbrastile: " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace quenbrastile::platform
