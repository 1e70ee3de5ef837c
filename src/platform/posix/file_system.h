#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/file_system.h"
#include "platform/posix/link_walk.h"

namespace quenbrastile::platform {

// The system calls that take the run lock, make a replacement and put it in
// place, one for each step, so that tests can make any step fail or stand in
// for what the file system at hand cannot do. Each returns what its call does: -1 with errno
// set on failure. How they are used is file_system.h's contract.
class FileSystemCalls {
 public:
  virtual ~FileSystemCalls() = default;
  // A file with no name yet (Linux's O_TMPFILE), in the folder open as
  // `directory`.
  virtual int OpenUnnamed(int directory, mode_t mode);
  virtual int FlushFile(int fd);
  // Gives the unnamed file open as `fd` the name `name` in `directory`.
  virtual int LinkUnnamed(int fd, int directory, const char* name);
  virtual int Rename(int directory, const char* from, const char* to);
  // As Rename, but fails with EEXIST where anything stands at `to`; EINVAL
  // or ENOSYS where the system or the file system cannot promise that.
  virtual int RenameNoReplace(int directory, const char* from, const char* to);
  // The folder open (O_PATH) as `directory`, opened for reading so that it
  // can be flushed: a descriptor, or -1 (EACCES where it may not be read).
  virtual int OpenDirectoryToFlush(int directory);
  // Flushes the folder that OpenDirectoryToFlush opened.
  virtual int FlushDirectory(int readable);
  // Flushes the whole file system the open file lies on.
  virtual int FlushFileSystem(int fd);
  // The folder's inode flags (FS_IOC_GETFLAGS) into `flags`; -1 with
  // ENOTTY or EOPNOTSUPP where the file system keeps none, EACCES where the
  // folder may not be read.
  virtual int FolderFlags(int directory, int* flags);
  // Takes the advisory lock (flock, exclusive) on the open file `fd`: at
  // once or EWOULDBLOCK, or, `wait`ing, once it is free, taking interrupts
  // meanwhile (throws Interrupted). ENOLCK, EOPNOTSUPP or EBADF where the
  // file system takes no lock through it.
  virtual int LockFile(int fd, bool wait);
  // The status of the open file `fd` (fstat).
  virtual int StatusOf(int fd, struct stat* status);
  virtual int ChangeOwner(int fd, uid_t owner, gid_t group);
  virtual int ChangeMode(int fd, mode_t mode);
  virtual int Close(int fd);
};

// The folder a run writes in, when it is not the current one: kept open as
// the current folder is held.
struct SystemFileSystem::Folder {
  Descriptor fd;
  std::string shown;  // as the user gave it
};

}  // namespace quenbrastile::platform
