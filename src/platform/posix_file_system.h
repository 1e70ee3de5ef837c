#pragma once

#include <sys/types.h>

#include "platform/file_system.h"

namespace quenbrastile::platform {

// The system calls that make a replacement and put it in place, one for each
// step, so that tests can make any step fail. Each returns what its call
// does: -1 with errno set on failure.
class PosixFileSteps {
 public:
  virtual ~PosixFileSteps() = default;
  // A file with no name yet, in the folder open as `directory`.
  virtual int OpenUnnamed(int directory, mode_t mode);
  virtual int FlushFile(int fd);
  // Gives the unnamed file open as `fd` the name `name` in `directory`.
  virtual int LinkUnnamed(int fd, int directory, const char* name);
  virtual int Rename(int directory, const char* from, const char* to);
  virtual int FlushDirectory(int directory);
};

// Replaces files the way a lock file does, with nothing left behind however
// the process ends. The new file is written beside the one it replaces with
// no name at all where the file system allows it (Linux's O_TMPFILE), else
// under a temporary name; flushed to the disk; and given a name and renamed
// over the old one only when complete, with interrupts held back from there
// until the run ends. A link is followed, so its target is replaced and the
// link stays; the replaced file's permission bits carry over.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();
  explicit PosixFileSystem(PosixFileSteps& steps) : steps_(steps) {}

  std::unique_ptr<ReplacementFile> CreateReplacement(std::string_view name) override;

 private:
  PosixFileSteps& steps_;
};

}  // namespace quenbrastile::platform
