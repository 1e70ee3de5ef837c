#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/posix_interrupts.h"

namespace quenbrastile::platform {

namespace {

[[noreturn]] void FailWithErrno(std::string_view verb, const std::string& path) {
  Fail(std::string(verb) + " " + path, std::strerror(errno));
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

struct Destination {
  std::string path;                  // the file to replace, past any links
  std::optional<struct stat> found;  // what is there now, if anything
};

// Follows links the way opening the name for writing would, so that the file
// a link points to is the one replaced.
Destination Resolve(std::string_view name) {
  Destination destination{std::string(name), std::nullopt};
  for (int hops = 0;; ++hops) {
    struct stat status;
    if (lstat(destination.path.c_str(), &status) != 0) {
      if (errno == ENOENT) return destination;  // a new file
      FailWithErrno("cannot replace", destination.path);
    }
    if (!S_ISLNK(status.st_mode)) {
      if (S_ISDIR(status.st_mode)) {
        Fail("cannot replace " + destination.path, std::strerror(EISDIR));
      }
      if (!S_ISREG(status.st_mode)) {
        Fail("cannot replace " + destination.path, "not a regular file");
      }
      destination.found = status;
      return destination;
    }
    if (hops == 40) Fail("cannot replace " + std::string(name), std::strerror(ELOOP));
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = readlink(destination.path.c_str(), target.data(), target.size());
    if (length < 0) FailWithErrno("cannot replace", destination.path);
    target.resize(static_cast<std::size_t>(length));
    destination.path =
        target.front() == '/' ? target : DirectoryOf(destination.path) + "/" + target;
  }
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

class PosixReplacementFile final : public ReplacementFile {
 public:
  explicit PosixReplacementFile(Destination destination) : destination_(std::move(destination)) {
    const std::string& path = destination_.path;
    const auto slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // Hidden, and not ending in the catalogue's suffix, so nothing reads it half-written.
    temporary_ = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
    {
      InterruptsDeferred deferred;  // an interrupt must find the file noted once it exists
      fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
      if (fd_ < 0) FailWithErrno("cannot create", path);
      NotePendingFile(&temporary_);
    }
    const struct stat* found = destination_.found ? &*destination_.found : nullptr;
    // What a plain overwrite would have kept: the owner, where we may give
    // it (otherwise the file becomes ours), and the permission bits.
    if (found && (found->st_uid != geteuid() || found->st_gid != getegid())) {
      [[maybe_unused]] const int kept_owner = fchown(fd_, found->st_uid, found->st_gid);
    }
    if (fchmod(fd_, found ? (found->st_mode & 0777) : NewFileMode()) != 0) {
      const int error = errno;
      Abandon();
      errno = error;
      FailWithErrno("cannot create", path);
    }
  }

  ~PosixReplacementFile() override { Abandon(); }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        FailWithErrno("cannot write", destination_.path);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
      written_ += static_cast<std::size_t>(written);
    }
    StartWriteBack();
  }

  void Commit() override {
    // A file system that cannot sync (EINVAL, ENOSYS) still has every byte written.
    if (fsync(fd_) != 0 && errno != EINVAL && errno != ENOSYS) {
      FailWithErrno("cannot write", destination_.path);
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) FailWithErrno("cannot write", destination_.path);
    {
      InterruptsDeferred deferred;
      if (rename(temporary_.c_str(), destination_.path.c_str()) != 0) {
        FailWithErrno("cannot replace", destination_.path);
      }
      temporary_.clear();
      NotePendingFile(nullptr);
      NoteFileInPlace();
    }
    // Make the rename itself last; the file is already complete under its name.
    const int directory = open(DirectoryOf(destination_.path).c_str(), O_RDONLY | O_CLOEXEC);
    if (directory >= 0) {
      fsync(directory);
      close(directory);
    }
  }

 private:
  // Hands what is written so far to the disk in the background, so that the
  // flush before the rename waits only for the last stretch, not the whole file.
  void StartWriteBack() {
#ifdef __linux__
    constexpr std::size_t kStretch = 8 << 20;
    if (written_ - handed_to_disk_ < kStretch) return;
    sync_file_range(fd_, static_cast<off_t>(handed_to_disk_),
                    static_cast<off_t>(written_ - handed_to_disk_), SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
#endif
  }

  void Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    InterruptsDeferred deferred;
    unlink(temporary_.c_str());
    temporary_.clear();
    NotePendingFile(nullptr);
  }

  Destination destination_;
  std::string temporary_;
  int fd_ = -1;
  std::size_t written_ = 0;
  std::size_t handed_to_disk_ = 0;
};

}  // namespace

std::unique_ptr<ReplacementFile> PosixFileSystem::CreateReplacement(std::string_view name) {
  return std::make_unique<PosixReplacementFile>(Resolve(name));
}

}  // namespace quenbrastile::platform
