#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/posix/link_walk.h"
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

int FileSystemCalls::OpenUnnamed([[maybe_unused]] int directory, [[maybe_unused]] mode_t mode) {
#ifdef O_TMPFILE
  return openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int FileSystemCalls::FlushFile(int fd) { return fsync(fd); }

int FileSystemCalls::LinkUnnamed(int fd, int directory, const char* name) {
  return linkat(AT_FDCWD, ProcEntry(fd).c_str(), directory, name, AT_SYMLINK_FOLLOW);
}

int FileSystemCalls::Rename(int directory, const char* from, const char* to) {
  return renameat(directory, from, directory, to);
}

int FileSystemCalls::RenameNoReplace(int directory, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  return renameat2(directory, from, directory, to, RENAME_NOREPLACE);
#else
  errno = ENOSYS;
  return -1;
#endif
}

int FileSystemCalls::OpenDirectoryToFlush(int directory) {
  return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int FileSystemCalls::FlushDirectory(int readable) { return fsync(readable); }

int FileSystemCalls::FlushFileSystem([[maybe_unused]] int fd) {
#ifdef __linux__
  return syncfs(fd);
#else
  sync();
  return 0;
#endif
}

int FileSystemCalls::FolderFlags([[maybe_unused]] int directory, [[maybe_unused]] int* flags) {
#ifdef FS_IOC_GETFLAGS
  const Descriptor readable(
      openat(directory, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  return readable.valid() ? ioctl(readable.get(), FS_IOC_GETFLAGS, flags) : -1;
#else
  errno = ENOTTY;
  return -1;
#endif
}

int FileSystemCalls::LockFile(int fd, bool wait) {
  return flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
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
