#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "platform/posix/file_system.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/link_walk.h"
#include "platform/posix/linux.h"
#include "platform/posix/run_lock.h"
#include "platform/replacement.h"
#include "platform/shown_text.h"

namespace quenbrastile::platform {

static_assert(sizeof(off_t) == 8,
              "a catalogue must be able to pass 2 GiB: build with 64-bit offsets");

namespace {

std::string ErrorText(int error) { return SystemErrorText(static_cast<unsigned long>(error)); }

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A file system that cannot sync (EINVAL, ENOSYS) still has every byte written.
bool CannotSync(int error) { return error == EINVAL || error == ENOSYS; }

// FAT sticks and many network shares keep no permission bits: the file
// gets what the file system gives, as a plain copy onto them would.
bool KeepsNoPermissions(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// Where the folder keeps inode flags: one that is append-only takes the
// new file but would never let it over the old one, nor let it go again,
// so it is refused before anything is made there, the run lock's file too.
void RefuseAFolderThatKeepsItsNames(FileSystemCalls& calls, const Destination& destination) {
  int flags = 0;
  if (calls.FolderFlags(destination.directory.get(), &flags) != 0)
    return;  // none kept, or unreadable
  const std::string folder = DirectoryOf(destination.shown);
  if (flags & kImmutableFolder) {
    Fail(CannotCreateMessage(folder, destination.shown),
         "the folder is immutable: it takes no new files");
  }
  if (flags & kAppendOnlyFolder) {
    Fail("cannot replace " + destination.shown,
         FolderName(folder) + " is append-only: it takes new files but lets none be replaced");
  }
}

// The mechanics behind file_system.h's life cycle on POSIX systems.
class PosixReplacementFile final : public ReplacementFile {
 public:
  // `lock` is held until the file is in place and lasting, or given up.
  PosixReplacementFile(FileSystemCalls& calls, Destination destination, RunLock lock,
                       TextCharacters characters)
      : lock_(std::move(lock)),
        calls_(calls),
        characters_(characters),
        destination_(std::move(destination.shown)),
        directory_path_(DirectoryOf(destination_)),
        file_name_(std::move(destination.name)),
        directory_(std::move(destination.directory)),
        found_(destination.found) {
    NoteCatalogueInPlace(false);  // an earlier replacement's, in a test's process
    const long limit = fpathconf(directory_.get(), _PC_NAME_MAX);
    if (limit > 0) name_limit_ = static_cast<std::size_t>(limit);
    fd_ = Descriptor(calls_.OpenUnnamed(directory_.get(), 0600));
    if (fd_.valid() && access(ProcEntry(fd_.get()).c_str(), F_OK) != 0) {
      // Linking an unnamed file goes through its entry in /proc; without
      // one, the file could never be put in place.
      fd_.Close();
    }
    // Not every file system has unnamed files (EOPNOTSUPP, EISDIR, EINVAL),
    // and where the folder refuses one, a named file gets the reason users
    // know (an unlinked folder, say, refuses the first with EPERM).
    if (!fd_.valid()) CreateUnderTemporaryName();
  }

  ~PosixReplacementFile() override {
    const std::string left = Abandon();
    if (!left.empty()) ReportOnStandardError("warning: " + left, characters_);
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        GiveUp("cannot write " + destination_, errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
      written_ += static_cast<std::uint64_t>(written);
    }
    StartWriteBack();
  }

  void Commit() override {
    if (calls_.FlushFile(fd_.get()) != 0 && !CannotSync(errno)) {
      GiveUp("cannot write " + destination_, errno);
    }
    // Whatever the steps after the rename need is opened before it, so that
    // running out of descriptors fails the run while nothing has changed.
    const Descriptor readable_folder = OpenTheFolderToFlush();
    if (temporary_.empty()) LinkUnderTemporaryName();
    // The last safe point: an interrupt from here on finds the catalogue in
    // place, and is let go.
    TakeInterrupts();
    Descriptor earlier = PutInPlace();
    temporary_.clear();
    ForgetHiddenFile(HiddenFile::kCatalogue);
    NoteCatalogueInPlace(true);  // before anything after the rename may allocate
    // From here on the catalogue is in place: what cannot be done is said
    // in one warning, never as a failure that would claim nothing changed.
    std::vector<std::string> not_done;
    TakeOverFromTheEarlierFile(not_done);
    bool lasting = MakeTheRenameLast(readable_folder, not_done);
    earlier.Close();  // only now may the file system free what the earlier file kept
    const bool held = NameHoldsIt(not_done);
    if (calls_.Close(fd_.Release()) != 0) {
      not_done.push_back("cannot close " + destination_ + ": " + ErrorText(errno));
      lasting = false;
    }
    if (std::string left = lock_.Release(); !left.empty()) not_done.push_back(std::move(left));
    if (!not_done.empty()) {
      std::string warning = "warning: ";
      for (const std::string& what : not_done) warning += what + "; ";
      if (!held) {
        warning.resize(warning.size() - 2);
      } else {
        warning +=
            destination_ + (lasting ? " is in place" : " is in place but may not last a power cut");
      }
      ReportOnStandardError(warning, characters_);
    }
  }

 private:
  void CreateUnderTemporaryName() {
    const int error = TakeAName([this](const std::string& name) {
      fd_ = Descriptor(
          openat(directory_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      return fd_.valid() ? 0 : errno;
    });
    if (error != 0) {
      FailWithSystemError(CannotCreateMessage(directory_path_, destination_),
                          static_cast<unsigned long>(error));
    }
  }

  // Right before the last safe point and the rename.
  void LinkUnderTemporaryName() {
    const int error = TakeAName([this](const std::string& name) {
      return calls_.LinkUnnamed(fd_.get(), directory_.get(), name.c_str()) == 0 ? 0 : errno;
    });
    if (error != 0) GiveUp("cannot replace " + destination_, error);
  }

  // Puts the file at the first free temporary name: `make` makes it there
  // and gives 0 or the reason it could not. The name taken is registered
  // for the fault handler in the same step, faults deferred, so a fault
  // finds it registered once it exists. Gives 0, or the reason of the last
  // try.
  template <typename Make>
  int TakeAName(Make make) {
    int error = 0;
    const bool taken = TakeTemporaryName<char>(
        file_name_,
        [this, &make, &error](std::string name) {
          const FaultsDeferred deferred;
          error = make(name);
          if (error != 0) return false;
          temporary_ = std::move(name);
          RegisterHiddenFile(HiddenFile::kCatalogue, directory_.get(), temporary_.c_str());
          return true;
        },
        [&error] { return error == EEXIST; }, name_limit_);
    return taken ? 0 : error;
  }

  // The folder opened for reading, for its flush after the rename; none
  // where it may not be read (a drop box), which its whole file system's
  // flush stands in for.
  Descriptor OpenTheFolderToFlush() {
    Descriptor readable(calls_.OpenDirectoryToFlush(directory_.get()));
    if (!readable.valid() && errno != EACCES) GiveUp("cannot replace " + destination_, errno);
    return readable;
  }

  // Renames the file over the one it replaces, and returns the earlier
  // file, kept open. Where nothing stood at the name, whatever appeared
  // there since is never replaced unseen: it is judged as if it had been
  // there from the start, and replaced only where it would have been.
  Descriptor PutInPlace() {
    if (!found_) {
      if (calls_.RenameNoReplace(directory_.get(), temporary_.c_str(), file_name_.c_str()) == 0) {
        return Descriptor();
      }
      const int error = errno;
      if (error != EEXIST && error != EINVAL && error != ENOSYS) {
        GiveUp("cannot replace " + destination_, error);
      }
      // Where the system cannot promise it, a look right before the
      // rename comes closest.
      struct stat there;
      if (error == EEXIST ||
          fstatat(directory_.get(), file_name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        try {
          found_ = JudgeWhatAppeared(directory_.get(), file_name_, destination_);
        } catch (const Failure& failure) {
          throw Failure(GivenUp(failure.what()));
        }
      }
    }
    Descriptor earlier = KeepTheEarlierFile();
    if (calls_.Rename(directory_.get(), temporary_.c_str(), file_name_.c_str()) != 0) {
      GiveUp("cannot replace " + destination_, errno);
    }
    return earlier;
  }

  // What a plain overwrite would have kept, given only now that the file
  // stands at the name, so that no one else held it while it was on its
  // way: the owner and group, where we may give them, and the permission
  // bits but for the set-user-ID, set-group-ID and sticky ones, as `cp`
  // keeps them. What did not take goes into `not_done`.
  void TakeOverFromTheEarlierFile(std::vector<std::string>& not_done) {
    struct stat now;
    if (fstat(fd_.get(), &now) != 0) {
      not_done.push_back("cannot give " + destination_ +
                         " its owner and permissions: " + ErrorText(errno));
      return;
    }
    // Against what the file has now, not who we are: a FAT stick shows one
    // owner for every file, which cannot be changed and needs not be.
    if (found_ && (found_->st_uid != now.st_uid || found_->st_gid != now.st_gid)) {
      GiveTheOwner(now, not_done);
    }
    const mode_t mode = found_ ? (found_->st_mode & 0777) : NewFileMode();
    if (calls_.ChangeMode(fd_.get(), mode) != 0 && !KeepsNoPermissions(errno)) {
      not_done.push_back("cannot give " + destination_ + " its permissions: " + ErrorText(errno));
    }
  }

  // Only root gives a file away: anyone else keeps it, with the earlier
  // file's group where she is in it. Root's call is checked on the file as
  // well as by its result, since root is promised the owner is kept.
  void GiveTheOwner(const struct stat& now, std::vector<std::string>& not_done) {
    const uid_t owner = found_->st_uid;
    const gid_t group = found_->st_gid;
    int error = calls_.ChangeOwner(fd_.get(), owner, group) == 0 ? 0 : errno;
    if (error == EPERM && geteuid() != 0) {
      if (group == now.st_gid || calls_.ChangeOwner(fd_.get(), uid_t(-1), group) == 0 ||
          errno == EPERM) {
        return;
      }
      error = errno;
    }
    struct stat given {};
    if (error == 0 && fstat(fd_.get(), &given) != 0) error = errno;
    if (error != 0) {
      not_done.push_back("cannot give " + destination_ +
                         " its owner and group: " + ErrorText(error));
    } else if (given.st_uid != owner || given.st_gid != group) {
      not_done.push_back("cannot give " + destination_ +
                         " its owner and group: the file system kept others");
    }
  }

  // The earlier file, kept open (neither for reading nor for writing)
  // until the rename is on the disk, for FAT's sake, as file_system.h's
  // "Durability" tells. Where it cannot be kept, the run goes on as it
  // would have without.
  Descriptor KeepTheEarlierFile() const {
    if (!found_) return Descriptor();
    return Descriptor(openat(directory_.get(), file_name_.c_str(),
                             kWhereItStands | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }

  // The file again (on FAT its own inode holds where the new name starts
  // and how long it is), then the folder; a folder that may not be read is
  // flushed with its whole file system. These only make the rename outlive
  // a power cut: a failure goes into `not_done`, and the result is false.
  bool MakeTheRenameLast(const Descriptor& readable_folder, std::vector<std::string>& not_done) {
    if (calls_.FlushFile(fd_.get()) != 0 && !CannotSync(errno)) {
      not_done.push_back("cannot flush " + destination_ + ": " + ErrorText(errno));
      return false;
    }
    const bool flushed = readable_folder.valid() ? calls_.FlushDirectory(readable_folder.get()) == 0
                                                 : calls_.FlushFileSystem(fd_.get()) == 0;
    if (flushed || CannotSync(errno)) return true;
    not_done.push_back("cannot flush " + FolderName(directory_path_) + ": " + ErrorText(errno));
    return false;
  }

  // Another user who may move the file (its owner now, or one who may
  // write a folder that is not sticky) could have put something else at
  // the name: the run says it is done only if the name holds its file.
  // The rename is done either way, so what the check finds, or cannot
  // find out, goes into `not_done`.
  // Returns false only where the name holds something else.
  bool NameHoldsIt(std::vector<std::string>& not_done) const {
    struct stat written, named;
    if (calls_.StatusOf(fd_.get(), &written) != 0 ||
        fstatat(directory_.get(), file_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      not_done.push_back("cannot check that " + destination_ +
                         " holds the new catalogue: " + ErrorText(errno));
      return true;
    }
    if (named.st_dev == written.st_dev && named.st_ino == written.st_ino) return true;
    not_done.push_back("the new catalogue was put in place as " + destination_ +
                       ", but was taken away from the name, which now holds something else");
    return false;
  }

  // Hands what is written so far to the disk in the background, so that the
  // flush before the rename waits only for the last stretch, not the whole file.
  void StartWriteBack() {
    constexpr std::uint64_t kStretch = 8 << 20;
    if (written_ - handed_to_disk_ < kStretch) return;
    StartWritingBack(fd_.get(), static_cast<off_t>(handed_to_disk_),
                     static_cast<off_t>(written_ - handed_to_disk_));
    handed_to_disk_ = written_;
  }

  // The path of a name in the file's folder, as the user would write it.
  std::string InFolder(const std::string& name) const {
    if (directory_path_.empty()) return name;
    if (directory_path_ == "/") return "/" + name;
    return directory_path_ + "/" + name;
  }

  // Gives up the file: closed, its name removed. Returns what could not
  // be removed, with the reason, or "".
  // The lock goes with it.
  std::string Abandon() {
    fd_.Close();
    std::string left;
    if (!temporary_.empty()) {
      if (unlinkat(directory_.get(), temporary_.c_str(), 0) != 0 && errno != ENOENT) {
        left =
            InFolder(temporary_) + " is left behind, as it cannot be removed: " + ErrorText(errno);
      }
      temporary_.clear();
      ForgetHiddenFile(HiddenFile::kCatalogue);
    }
    const std::string lock_left = lock_.Release();
    if (!lock_left.empty()) left += (left.empty() ? "" : "; ") + lock_left;
    return left;
  }

  // Gives up the file, and returns `message` with what could not be
  // removed, if anything.
  std::string GivenUp(std::string message) {
    const std::string left = Abandon();
    if (!left.empty()) message += "; " + left;
    return message;
  }

  [[noreturn]] void GiveUp(const std::string& what, int error) {
    Fail(what, GivenUp(ErrorText(error)));
  }

  RunLock lock_;  // first, so that it goes last: once the file is given up
  FileSystemCalls& calls_;
  const TextCharacters characters_;   // what its warnings show as they are
  const std::string destination_;     // the file to replace, as the user would write it
  const std::string directory_path_;  // "" for the current folder
  const std::string file_name_;
  Descriptor directory_;              // O_PATH: searched, never read
  std::optional<struct stat> found_;  // the file replaced, once known
  std::size_t name_limit_ = std::size_t(-1);
  Descriptor fd_;
  std::string temporary_;      // the file's name while it has one and is not in place
  std::uint64_t written_ = 0;  // a catalogue may pass 4 GiB on a 32-bit system too
  std::uint64_t handed_to_disk_ = 0;
};

}  // namespace

namespace {

// Where `name` leads now from the folder open as `start`, shown as
// `start_shown`, for the looks before any question; nothing where the walk
// fails, which the making of the file tells, as it always has.
std::optional<Destination> LookAhead(int start, const std::string& start_shown,
                                     std::string_view name) {
  try {
    return FindDestination(start, start_shown, name);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

}  // namespace

void SystemFileSystem::RefuseAnUnwritableFolder(std::string_view name) {
  const std::optional<Destination> ahead =
      folder_ ? LookAhead(folder_->fd.get(), folder_->shown, name) : LookAhead(AT_FDCWD, "", name);
  if (!ahead) return;
  const Destination& destination = *ahead;
  // As the kernel would judge the new file's making: the effective user,
  // and a read-only mount too.
  if (faccessat(destination.directory.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) return;
  const int error = errno;
  if (error != EACCES && error != EROFS && error != EPERM) return;  // for the making to tell
  Fail("cannot write in " + FolderName(DirectoryOf(destination.shown)),
       ErrorText(error) + "; " + std::string(kWhereToWrite));
}

std::optional<std::uint64_t> SystemFileSystem::FreeSpace(std::string_view name) {
  const std::optional<Destination> ahead =
      folder_ ? LookAhead(folder_->fd.get(), folder_->shown, name) : LookAhead(AT_FDCWD, "", name);
  struct statvfs disk;
  if (!ahead || fstatvfs(ahead->directory.get(), &disk) != 0) return std::nullopt;
  // Root may use the blocks kept back from everyone else.
  const std::uint64_t blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  return blocks * disk.f_frsize;
}

std::unique_ptr<ReplacementFile> SystemFileSystem::CreateReplacement(std::string_view name) {
  // From the run's folder, where it is not the current one.
  const auto find = [&] {
    return folder_ ? FindDestination(folder_->fd.get(), folder_->shown, name)
                   : FindDestination(name);
  };
  for (;;) {
    Destination destination = find();
    RefuseAFolderThatKeepsItsNames(calls_, destination);
    RunLock lock = RunLock::Take(calls_, destination, other_run_, characters_);
    if (!lock.waited()) {
      return std::make_unique<PosixReplacementFile>(calls_, std::move(destination), std::move(lock),
                                                    characters_);
    }
    // The run waited for may have put another file at the name, or moved a
    // link: what the name leads to is found again under the lock, and the
    // lock taken again where it now leads elsewhere.
    Destination now = find();
    if (lock.Covers(now)) {
      return std::make_unique<PosixReplacementFile>(calls_, std::move(now), std::move(lock),
                                                    characters_);
    }
  }
}

}  // namespace quenbrastile::platform
