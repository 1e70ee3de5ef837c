#pragma once

// Every call only Linux has, named here once, each behind the one guard,
// __linux__, with what a port elsewhere gets in its place: where the
// #else is a failure or nothing, a BSD or macOS port has that call to
// supply.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#endif

#include <cerrno>
#include <string>

namespace quenbrastile::platform {

// Opens a name where it stands, to be searched or judged but never read or
// written (O_PATH): a folder one may only search, a link itself with
// O_NOFOLLOW. Elsewhere: O_SEARCH, or O_SYMLINK for a link, where the
// system has them.
#ifdef __linux__
inline constexpr int kWhereItStands = O_PATH;
#else
inline constexpr int kWhereItStands = O_RDONLY;
#endif

// The target of the link open as `link` (readlinkat with an empty name).
inline ssize_t ReadLinkOf(int link, char* target, std::size_t size) {
#ifdef __linux__
  return readlinkat(link, "", target, size);
#else
  static_cast<void>(link), static_cast<void>(target), static_cast<void>(size);
  errno = ENOSYS;
  return -1;
#endif
}

// The name an open file goes by in /proc, through which an unnamed file is
// linked into its folder.
inline std::string ProcEntry(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file with no name yet in the folder open as `directory` (O_TMPFILE);
// elsewhere EOPNOTSUPP, and the file gets its hidden name at once.
inline int OpenUnnamedFile(int directory, mode_t mode) {
#ifdef __linux__
  return openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
  static_cast<void>(directory), static_cast<void>(mode);
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// A rename that fails with EEXIST where something stands at `to`
// (renameat2 with RENAME_NOREPLACE); elsewhere ENOSYS.
inline int RenameNoReplace(int directory, const char* from, const char* to) {
#ifdef __linux__
  return renameat2(directory, from, directory, to, RENAME_NOREPLACE);
#else
  static_cast<void>(directory), static_cast<void>(from), static_cast<void>(to);
  errno = ENOSYS;
  return -1;
#endif
}

// Flushes the whole file system `fd` is on (syncfs); elsewhere every one.
inline int FlushTheFileSystemOf(int fd) {
#ifdef __linux__
  return syncfs(fd);
#else
  static_cast<void>(fd);
  sync();
  return 0;
#endif
}

// A folder's inode flags (FS_IOC_GETFLAGS) on the folder open for reading
// as `readable`, and the two that matter: immutable, append-only.
// Elsewhere ENOTTY, and chflags(2)'s flags are a port's to read.
#ifdef __linux__
inline constexpr int kImmutableFolder = FS_IMMUTABLE_FL;
inline constexpr int kAppendOnlyFolder = FS_APPEND_FL;
#else
inline constexpr int kImmutableFolder = 0;
inline constexpr int kAppendOnlyFolder = 0;
#endif
inline int ReadFolderFlags(int readable, int* flags) {
#ifdef __linux__
  return ioctl(readable, FS_IOC_GETFLAGS, flags);
#else
  static_cast<void>(readable), static_cast<void>(flags);
  errno = ENOTTY;
  return -1;
#endif
}

// Hands `size` bytes from `offset` to the disk in the background
// (sync_file_range); elsewhere nothing, and the flush does it all.
inline void StartWritingBack(int fd, off_t offset, off_t size) {
#ifdef __linux__
  sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
#else
  static_cast<void>(fd), static_cast<void>(offset), static_cast<void>(size);
#endif
}

// A descriptor readable while one of `signals` is pending (signalfd); -1
// elsewhere, where a wait for one is bounded instead.
inline int WatchSignals(const sigset_t& signals) {
#ifdef __linux__
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
#else
  static_cast<void>(signals);
  return -1;
#endif
}

}  // namespace quenbrastile::platform
