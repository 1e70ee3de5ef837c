#include "platform/arguments.h"

#include <windows.h>
// After windows.h, whose types it needs.
#include <shellapi.h>

#include "platform/windows/strings.h"

namespace quenbrastile::platform {

// The C runtime's `argv` has passed through the ANSI code page, which loses
// or changes whatever that page lacks: the wide command line has it all.
std::vector<std::string> ProgramArguments(int, char*[]) {
  int count = 0;
  wchar_t** const words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(words[i]));
  LocalFree(words);
  return arguments;
}

}  // namespace quenbrastile::platform
