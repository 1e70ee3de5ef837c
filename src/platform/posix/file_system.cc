#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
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

namespace {

// The folder `path` leads to, in full and past every link, where that is
// still the folder held as `held` (AT_FDCWD for the current one): nothing
// where it cannot be found out, or where the path leads elsewhere now.
std::optional<std::string> InFull(const char* path, int held) {
  char* const resolved = realpath(path, nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string full(resolved);
  std::free(resolved);
  struct stat named, kept;
  if (stat(full.c_str(), &named) != 0 ||
      (held == AT_FDCWD ? stat(".", &kept) : fstat(held, &kept)) != 0 ||
      named.st_dev != kept.st_dev || named.st_ino != kept.st_ino) {
    return std::nullopt;
  }
  return full;
}

}  // namespace

std::string SystemFileSystem::FullPathOf(std::string_view name) {
  const std::string given = folder_ ? folder_->shown : "";
  const std::optional<std::string> full =
      InFull(given.empty() ? "." : given.c_str(), folder_ ? folder_->fd.get() : AT_FDCWD);
  const std::string folder = full ? *full : given;
  if (folder.empty()) return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

}  // namespace quenbrastile::platform
