#include "platform/posix/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/linux.h"
#include "platform/replacement.h"

namespace quenbrastile::platform {

namespace {

// Hidden, beside the file, e.g. ".Quenbrastile.ssc.lock", cut short where
// the whole would pass the folder's longest name: never a temporary name,
// whose last part has six characters.
std::string LockName(const Destination& destination) {
  constexpr std::string_view kEnd = ".lock";
  std::string base = destination.name;
  const long limit = fpathconf(destination.directory.get(), _PC_NAME_MAX);
  if (limit > 0 && base.size() + 1 + kEnd.size() > static_cast<std::size_t>(limit)) {
    base.resize(static_cast<std::size_t>(limit) - 1 - kEnd.size());
  }
  return "." + base + std::string(kEnd);
}

[[noreturn]] void RefuseTheLockFile(const Destination& destination, const char* why) {
  Fail("cannot replace " + destination.shown,
       std::string("the lock file beside it, which two runs take turns by, ") + why);
}

// What stands at the lock's name must be a plain file that may decide
// where the run goes: anything else is someone else's doing.
void Judge(int folder, const struct stat& found, const Destination& destination) {
  if (!S_ISREG(found.st_mode)) RefuseTheLockFile(destination, "is not a regular file");
  if (PlacedByAnother(folder, found)) {
    RefuseTheLockFile(destination,
                      "is in a shared folder and neither yours nor the folder owner's; not used");
  }
}

// Opens the lock file for writing, made where it is missing, with no
// permission for anyone else: someone who may only read the folder can
// neither make it nor open it, so cannot hold the lock. Sets `made` where
// this call made it. None where it cannot be opened: one that another user
// who writes here made, or a folder that takes no new file (which says so
// when the catalogue is made).
Descriptor OpenLockFile(int folder, const std::string& name, const Destination& destination,
                        bool& made) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (;;) {
    Descriptor file(openat(folder, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
    made = file.valid();
    if (!made && errno == EEXIST) {
      file = Descriptor(openat(folder, name.c_str(), kFlags));
      if (!file.valid() && errno == ENOENT) continue;  // its holder removed it meanwhile
    }
    struct stat found;
    if (file.valid()) {
      if (fstat(file.get(), &found) != 0)
        FailWithSystemError("cannot replace " + destination.shown);
      Judge(folder, found, destination);
      return file;
    }
    const int error = errno;
    if (fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
      Judge(folder, found, destination);
    }
    errno = error;
    return Descriptor();
  }
}

// Whether the lock file open as `file` is still the one at the name: its
// holder removes it before it lets the lock go, so a run that locked it
// after may hold a file no one else will open.
bool StillAtTheName(int folder, const std::string& name, int file) {
  struct stat locked, named;
  return fstat(file, &locked) == 0 &&
         fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

}  // namespace

RunLock RunLock::Take(FileSystemCalls& calls, const Destination& destination, OtherRun other_run,
                      TextCharacters characters) {
  Descriptor folder(
      openat(destination.directory.get(), ".", kWhereItStands | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) FailWithSystemError("cannot replace " + destination.shown);
  const std::string name = LockName(destination);
  const std::string in = DirectoryOf(destination.shown);
  const std::string shown = in.empty() ? name : in == "/" ? "/" + name : in + "/" + name;
  const auto lock = [&](const Descriptor& file, bool wait) {
    return calls.LockFile(file.get(), wait) == 0;
  };
  bool waited = false;
  for (;;) {
    Descriptor file;
    bool made = false;
    file = OpenLockFile(folder.get(), name, destination, made);
    if (!file.valid()) return RunLock();
    if (lock(file, false)) {
      if (StillAtTheName(folder.get(), name, file.get())) {
        return RunLock(std::move(folder), std::move(file), name, shown, waited);
      }
      continue;
    }
    // Any other refusal: a file system that takes no locks, which runs as
    // before there were locks, and keeps nothing of the try.
    if (errno != EWOULDBLOCK && errno != EAGAIN) {
      if (made) unlinkat(folder.get(), name.c_str(), 0);
      return RunLock();
    }
    if (other_run == OtherRun::kRefuse) FailForAnotherRun(destination.shown);
    if (!waited) ReportOnStandardError(WaitingForAnotherRunMessage(destination.shown), characters);
    waited = true;
    // A safe point: Ctrl-C ends the wait, and the run; the file another
    // run made stays its.
    if (!lock(file, true)) return RunLock();
    if (StillAtTheName(folder.get(), name, file.get())) {
      return RunLock(std::move(folder), std::move(file), name, shown, waited);
    }
  }
}

bool RunLock::Covers(const Destination& destination) const {
  if (!file_.valid()) return true;
  struct stat locked, now;
  return fstat(folder_.get(), &locked) == 0 && fstat(destination.directory.get(), &now) == 0 &&
         locked.st_dev == now.st_dev && locked.st_ino == now.st_ino;
}

RunLock::RunLock(Descriptor folder, Descriptor file, std::string name, std::string shown,
                 bool waited)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      name_(std::move(name)),
      shown_(std::move(shown)),
      waited_(waited) {
  Register();
}

void RunLock::Register() const {
  RegisterHiddenFile(HiddenFile::kRunLock, folder_.get(), name_.c_str());
}

std::string RunLock::Release() {
  if (!file_.valid()) return "";
  // Removed before the lock goes, so that a run waiting on it finds it
  // gone and makes another. One that cannot be (an append-only folder) is
  // empty, and the next run takes it over.
  std::string left;
  if (unlinkat(folder_.get(), name_.c_str(), 0) != 0 && errno != ENOENT) {
    left = shown_ + " is left behind, as it cannot be removed: " +
           SystemErrorText(static_cast<unsigned long>(errno));
  }
  ForgetHiddenFile(HiddenFile::kRunLock);
  file_.Close();
  folder_.Close();
  return left;
}

}  // namespace quenbrastile::platform
