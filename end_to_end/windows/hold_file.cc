// Holds a file open as another program would (a virus scanner, the search
// indexer, a sync agent, an editor) for a given time, for the Wine-side
// tests; says "held" on standard output once it has it.
//
//   hold_file.exe NAME none|read|read-delete|attributes MILLISECONDS

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hold_file NAME none|read|read-delete|attributes MILLISECONDS\n");
    return 2;
  }
  const char* mode = argv[2];
  DWORD access = GENERIC_READ, sharing = 0;
  if (std::strcmp(mode, "read") == 0) {
    sharing = FILE_SHARE_READ;
  } else if (std::strcmp(mode, "read-delete") == 0) {
    sharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
  } else if (std::strcmp(mode, "attributes") == 0) {
    access = FILE_READ_ATTRIBUTES;  // no share mode applies to such a handle
  } else if (std::strcmp(mode, "none") != 0) {
    std::fprintf(stderr, "hold_file: unknown share mode %s\n", mode);
    return 2;
  }
  const HANDLE file =
      CreateFileA(argv[1], access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
