#pragma once

#include <sys/types.h>

#include "platform/system.h"

namespace quenbrastile::platform {

// The system calls that make a replacement and put it in place, one for each
// step, so that tests can make any step fail. Each returns what its call
// does: -1 with errno set on failure.
//
// On POSIX systems the new file is written with no name at all where the
// file system allows it (Linux's O_TMPFILE), else under a temporary name;
// it is given a name and renamed over the old one only when complete, with
// interrupts held back from there until the run ends. The replaced file's
// permission bits carry over.
class FileSystemCalls {
 public:
  virtual ~FileSystemCalls() = default;
  // A file with no name yet, in the folder open as `directory`.
  virtual int OpenUnnamed(int directory, mode_t mode);
  virtual int FlushFile(int fd);
  // Gives the unnamed file open as `fd` the name `name` in `directory`.
  virtual int LinkUnnamed(int fd, int directory, const char* name);
  virtual int Rename(int directory, const char* from, const char* to);
  virtual int FlushDirectory(int directory);
};

}  // namespace quenbrastile::platform
