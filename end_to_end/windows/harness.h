#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "end_to_end/harness.h"

namespace quenbrastile::testing {

// How to start the program, for what only Windows can stage.
struct Launch {
  std::string input;
  std::vector<std::string> arguments;
  // Called while the program runs, with its process, until it returns true.
  std::function<bool(HANDLE process)> meanwhile;
};

Outcome RunProgram(const std::filesystem::path& directory, const Launch& launch);

}  // namespace quenbrastile::testing
