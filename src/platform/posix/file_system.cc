#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/link_walk.h"
#include "platform/posix/linux.h"
#include "platform/replacement.h"
#include "platform/shown_text.h"

namespace quenbrastile::platform {

namespace {

// The steps as the system takes them; they hold nothing, so one serves all.
FileSystemCalls& SystemCalls() {
  static FileSystemCalls system;
  return system;
}

}  // namespace

int FileSystemCalls::OpenUnnamed(int directory, mode_t mode) {
  return OpenUnnamedFile(directory, mode);
}

int FileSystemCalls::FlushFile(int fd) { return fsync(fd); }

int FileSystemCalls::LinkUnnamed(int fd, int directory, const char* name) {
  return linkat(AT_FDCWD, ProcEntry(fd).c_str(), directory, name, AT_SYMLINK_FOLLOW);
}

int FileSystemCalls::Rename(int directory, const char* from, const char* to) {
  return renameat(directory, from, directory, to);
}

int FileSystemCalls::RenameNoReplace(int directory, const char* from, const char* to) {
  return platform::RenameNoReplace(directory, from, to);
}

int FileSystemCalls::OpenDirectoryToFlush(int directory) {
  return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int FileSystemCalls::FlushDirectory(int readable) { return fsync(readable); }

int FileSystemCalls::FlushFileSystem(int fd) { return FlushTheFileSystemOf(fd); }

int FileSystemCalls::FolderFlags(int directory, int* flags) {
  const Descriptor readable(
      openat(directory, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  return readable.valid() ? ReadFolderFlags(readable.get(), flags) : -1;
}

// The wait is one of the run's safe points: tried again between waits for
// an interrupt, as flock itself cannot be woken by one held.
constexpr std::chrono::milliseconds kBetweenLockTries{50};

int FileSystemCalls::LockFile(int fd, bool wait) {
  for (;;) {
    const int locked = flock(fd, LOCK_EX | LOCK_NB);
    if (!wait || locked == 0 || (errno != EWOULDBLOCK && errno != EAGAIN)) return locked;
    WaitForAnInterrupt(kBetweenLockTries);
  }
}

int FileSystemCalls::StatusOf(int fd, struct stat* status) { return fstat(fd, status); }

int FileSystemCalls::ChangeOwner(int fd, uid_t owner, gid_t group) {
  return fchown(fd, owner, group);
}

int FileSystemCalls::ChangeMode(int fd, mode_t mode) { return fchmod(fd, mode); }

int FileSystemCalls::Close(int fd) { return close(fd); }

SystemFileSystem::SystemFileSystem(TextCharacters characters, OtherRun other_run,
                                   std::string_view folder)
    : SystemFileSystem(SystemCalls(), characters, other_run, folder) {}

// Walked as a name's folders are, under the same shared-folder rule, and
// never looked up again.
SystemFileSystem::SystemFileSystem(FileSystemCalls& calls, TextCharacters characters,
                                   OtherRun other_run, std::string_view folder)
    : calls_(calls), characters_(characters), other_run_(other_run) {
  if (folder.empty()) return;
  folder_ = std::make_unique<Folder>(Folder{ReachFolder(folder), std::string(folder)});
}

SystemFileSystem::~SystemFileSystem() = default;

}  // namespace quenbrastile::platform
