#include "platform/start.h"

#include <cstdio>

namespace quenbrastile::platform {

int ReportFailure(std::string_view message) {
  const std::string line = "quenbrastile: " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace quenbrastile::platform
