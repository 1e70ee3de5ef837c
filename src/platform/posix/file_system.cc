#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/interrupts.h"
#include "platform/posix/interrupts.h"
#include "platform/replacement.h"

namespace quenbrastile::platform {

static_assert(sizeof(off_t) == 8,
              "a catalogue must be able to pass 2 GiB: build with 64-bit offsets");

namespace {

// "" for a bare name: the current folder.
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || name.front() == '/') return name;
  if (directory == "/") return "/" + name;
  return directory + "/" + name;
}

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void Close() {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// A name within a folder open as `directory`, as links are followed: each
// step is looked at, and its link read, relative to the folder it stands in,
// opened once, so that a link swapped behind the look leads nowhere new.
struct Step {
  Descriptor directory;
  std::string name;   // within `directory`
  std::string shown;  // the path as the user would write it, for messages
};

// Opens the folder of `path` (the current folder for a bare name), taken
// relative to `from`, and names the rest of it within.
Step StepTo(int from, const std::string& path, std::string shown) {
  std::string name = path.substr(path.rfind('/') + 1);
  // A path that ends at a folder ("..", "addons/") is what stands there.
  const bool ends_at_a_folder = name.empty() || name == "." || name == "..";
  const std::string folder = ends_at_a_folder ? path : DirectoryOf(path);
  const int directory =
      openat(from, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) FailWithSystemError(CannotCreateMessage(DirectoryOf(shown), shown));
  return {Descriptor(directory), ends_at_a_folder ? std::string(1, '.') : std::move(name),
          std::move(shown)};
}

// The kernel's guard for shared folders (fs.protected_symlinks), kept
// whether or not the kernel has it on: in a sticky folder that others may
// write, such as /tmp, a link is followed only if it is the runner's own or
// the folder owner's, since anyone could have put it there to redirect the
// catalogue onto a file of the runner's.
void RefuseAPlantedLink(const Step& at, const struct stat& link) {
  struct stat folder;
  if (fstat(at.directory.get(), &folder) != 0) FailWithSystemError("cannot replace " + at.shown);
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (shared && link.st_uid != geteuid() && link.st_uid != folder.st_uid) {
    Fail("cannot replace " + at.shown,
         "a link in a shared folder that is neither yours nor the folder owner's; not followed");
  }
}

// The link at `at`: its owner and its target, read from the link itself.
std::pair<struct stat, std::string> ReadLink(const Step& at) {
  struct stat status;
  std::string target(PATH_MAX, '\0');
#ifdef O_PATH
  // Held open, the link is the one its owner and its target are read from.
  const Descriptor link(
      openat(at.directory.get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (link.get() < 0 || fstat(link.get(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    FailWithSystemError("cannot replace " + at.shown);
  }
  const ssize_t length = readlinkat(link.get(), "", target.data(), target.size());
#else
  if (fstatat(at.directory.get(), at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    FailWithSystemError("cannot replace " + at.shown);
  }
  const ssize_t length =
      readlinkat(at.directory.get(), at.name.c_str(), target.data(), target.size());
#endif
  if (length < 0) FailWithSystemError("cannot replace " + at.shown);
  target.resize(static_cast<std::size_t>(length));
  return {status, std::move(target)};
}

struct Destination {
  Step at;                           // the file to replace, past any links
  std::optional<struct stat> found;  // what is there now, if anything
};

Destination Resolve(std::string_view name) {
  std::optional<struct stat> found;
  Step at = FollowLinks(
      StepTo(AT_FDCWD, std::string(name), std::string(name)), name,
      [&found](const Step& step) {
        struct stat status;
        if (fstatat(step.directory.get(), step.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) return PathKind::kNothing;
          FailWithSystemError("cannot replace " + step.shown);
        }
        if (S_ISLNK(status.st_mode)) return PathKind::kLink;
        if (S_ISDIR(status.st_mode)) return PathKind::kDirectory;
        if (!S_ISREG(status.st_mode)) return PathKind::kSpecial;
        found = status;
        return PathKind::kFile;
      },
      [](const Step& link) {
        const auto [status, target] = ReadLink(link);
        RefuseAPlantedLink(link, status);
        const int from = target.front() == '/' ? AT_FDCWD : link.directory.get();
        return StepTo(from, target, JoinPath(DirectoryOf(link.shown), target));
      },
      [](const Step& step) { return step.shown; });
  return {std::move(at), found};
}

// The name an open file goes by in /proc.
std::string EntryInProc(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The new file's states and moves, and what each fault leaves:
//
//   made      unnamed (O_TMPFILE) in the folder of the file it replaces, or,
//             where the file system has no unnamed files, under a hidden
//             name (".Quenbrastile.ssc.k3x9q2") noted for the signal
//             handlers; its mode and owner set as the old file's
//   written   bytes appended, handed to the disk in 8 MiB stretches
//   synced    fsync: every byte on the disk
//   named     an unnamed file linked under a hidden name; from here to the
//             rename, interrupts are held back
//   in place  renamed over the old file in one step: the run is complete,
//             and an interrupt from now on lets it end with 0
//   lasting   the folder synced, so that the rename outlives a power cut;
//             a failure here is only a warning
//
//   given up  on a failure or an interrupt before "in place": the file
//             closed, a hidden name removed; the old file untouched
//
// A kill or a power cut before "named" leaves nothing of the new file (an
// unnamed file is reclaimed by the file system) or its hidden name; between
// "named" and "in place", the hidden name. The old file is whole throughout.
class PosixReplacementFile final : public ReplacementFile {
 public:
  PosixReplacementFile(FileSystemCalls& calls, Destination destination)
      : calls_(calls),
        destination_(std::move(destination.at.shown)),
        directory_path_(DirectoryOf(destination_)),
        file_name_(std::move(destination.at.name)),
        directory_(destination.at.directory.release()) {
    fd_ = calls_.OpenUnnamed(directory_, 0600);
    if (fd_ >= 0 && !CanLinkLater(fd_)) close(std::exchange(fd_, -1));
    // Not every file system has unnamed files (EOPNOTSUPP, EISDIR, EINVAL),
    // and where the folder refuses one, a named file gets the reason users
    // know (an unlinked folder, say, refuses the first with EPERM).
    if (fd_ < 0) CreateUnderTemporaryName();
    const struct stat* found = destination.found ? &*destination.found : nullptr;
    // What a plain overwrite would have kept: the owner, where we may give
    // it (otherwise the file becomes ours), and the permission bits.
    if (found && (found->st_uid != geteuid() || found->st_gid != getegid())) {
      [[maybe_unused]] const int kept_owner = fchown(fd_, found->st_uid, found->st_gid);
    }
    if (fchmod(fd_, found ? (found->st_mode & 0777) : NewFileMode()) != 0 &&
        !HoldsNoPermissions()) {
      FailToCreate();
    }
  }

  ~PosixReplacementFile() override { Abandon(); }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        FailWithSystemError("cannot write " + destination_);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
      written_ += static_cast<std::uint64_t>(written);
    }
    StartWriteBack();
  }

  void Commit() override {
    // A file system that cannot sync (EINVAL, ENOSYS) still has every byte written.
    if (calls_.FlushFile(fd_) != 0 && !CannotSync()) {
      FailWithSystemError("cannot write " + destination_);
    }
    // From naming the file through the flush of its rename, an interrupt
    // could only find the old catalogue or the new one in place, never a
    // name to clean up; once renamed, the run is complete.
    InterruptsDeferred deferred;
    if (temporary_.empty()) LinkUnderTemporaryName();
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) FailWithSystemError("cannot write " + destination_);
    if (calls_.Rename(directory_, temporary_.c_str(), file_name_.c_str()) != 0) {
      FailWithSystemError("cannot replace " + destination_);
    }
    temporary_.clear();
    ForgetPendingFile();
    NoteRunComplete();
    // The flush only makes the rename last through a power cut: its failure
    // is worth a word, not the run.
    if (calls_.FlushDirectory(directory_) != 0 && !CannotSync()) {
      ReportOnStandardError("warning: cannot flush " + FolderName(directory_path_) + ": " +
                            SystemErrorText(static_cast<unsigned long>(errno)) + "; " +
                            destination_ + " is in place but may not last a power cut");
    }
  }

 private:
  static bool CannotSync() { return errno == EINVAL || errno == ENOSYS; }

  // FAT sticks and many network shares keep no permission bits: the file
  // gets what the file system gives, as a plain copy onto them would.
  static bool HoldsNoPermissions() {
    return errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP;
  }

  [[noreturn]] void FailToCreate() {
    const int error = errno;
    Abandon();
    errno = error;
    FailWithSystemError(CannotCreateMessage(directory_path_, destination_));
  }

  // Linking an unnamed file goes through its entry in /proc; without one,
  // the file could never be put in place.
  static bool CanLinkLater(int fd) { return access(EntryInProc(fd).c_str(), F_OK) == 0; }

  void CreateUnderTemporaryName() {
    const bool created = TakeTemporaryName<char>(
        file_name_,
        [this](std::string name) {
          InterruptsDeferred deferred;  // an interrupt must find the file noted once it exists
          fd_ = openat(directory_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd_ < 0) return false;
          temporary_ = std::move(name);
          NotePendingFile(directory_, temporary_);
          return true;
        },
        [] { return errno == EEXIST; });
    if (!created) FailToCreate();
  }

  // Called with interrupts held back, right before the rename.
  void LinkUnderTemporaryName() {
    const bool linked = TakeTemporaryName<char>(
        file_name_,
        [this](std::string name) {
          if (calls_.LinkUnnamed(fd_, directory_, name.c_str()) != 0) return false;
          temporary_ = std::move(name);
          NotePendingFile(directory_, temporary_);
          return true;
        },
        [] { return errno == EEXIST; });
    if (!linked) FailWithSystemError("cannot replace " + destination_);
  }

  // Hands what is written so far to the disk in the background, so that the
  // flush before the rename waits only for the last stretch, not the whole file.
  void StartWriteBack() {
#ifdef __linux__
    constexpr std::uint64_t kStretch = 8 << 20;
    if (written_ - handed_to_disk_ < kStretch) return;
    sync_file_range(fd_, static_cast<off_t>(handed_to_disk_),
                    static_cast<off_t>(written_ - handed_to_disk_), SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
#endif
  }

  void Abandon() {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
    if (!temporary_.empty()) {
      InterruptsDeferred deferred;
      unlinkat(directory_, temporary_.c_str(), 0);
      temporary_.clear();
      ForgetPendingFile();
    }
    if (directory_ >= 0) close(std::exchange(directory_, -1));
  }

  FileSystemCalls& calls_;
  std::string destination_;     // the file to replace, as the user would write it
  std::string directory_path_;  // "" for the current folder
  std::string file_name_;
  int directory_ = -1;
  int fd_ = -1;
  std::string temporary_;      // the file's name while it has one and is not in place
  std::uint64_t written_ = 0;  // a catalogue may pass 4 GiB on a 32-bit system too
  std::uint64_t handed_to_disk_ = 0;
};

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
  return linkat(AT_FDCWD, EntryInProc(fd).c_str(), directory, name, AT_SYMLINK_FOLLOW);
}

int FileSystemCalls::Rename(int directory, const char* from, const char* to) {
  return renameat(directory, from, directory, to);
}

int FileSystemCalls::FlushDirectory(int directory) { return fsync(directory); }

SystemFileSystem::SystemFileSystem() : calls_(SystemCalls()) {}

std::unique_ptr<ReplacementFile> SystemFileSystem::CreateReplacement(std::string_view name) {
  return std::make_unique<PosixReplacementFile>(calls_, Resolve(name));
}

}  // namespace quenbrastile::platform
