#pragma once

#include <string>
#include <vector>

namespace quenbrastile::platform {

// The program's arguments as they were typed, each in UTF-8, without the
// program's own name. On POSIX systems they are `argv`'s bytes as given; on
// Windows they are read from the command line in UTF-16, as typed, and
// turned into UTF-8 once, so that a name or a digit beyond the system's code
// page is seen as itself under every system language. Each system defines it.
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

}  // namespace quenbrastile::platform
