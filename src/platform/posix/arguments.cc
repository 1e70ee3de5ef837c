#include "platform/arguments.h"

namespace quenbrastile::platform {

// The bytes as the caller gave them: a file name is its bytes here.
std::vector<std::string> ProgramArguments(int argc, char* argv[]) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace quenbrastile::platform
