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
//
// Links to the file are followed one at a time, each looked at and read
// within the folder it stands in, held open, and the new file is made and
// renamed in the last of those folders: a link swapped meanwhile redirects
// nothing. In a sticky folder that others may write, a link that is
// neither the runner's nor the folder owner's is refused, as the kernel's
// fs.protected_symlinks would.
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
