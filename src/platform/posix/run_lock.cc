#include "platform/posix/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/failure.h"
#include "platform/replacement.h"

namespace quenbrastile::platform {

RunLock RunLock::Take(FileSystemCalls& calls, const Destination& destination, OtherRun other_run,
                      TextCharacters characters) {
  // The folder held for the whole run, not a name in it: the rename never
  // replaces it, and there is no lock file to make, judge, or leave behind.
  Descriptor folder(
      openat(destination.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!folder.valid()) return RunLock();  // one that may not be read goes on unlocked
  const auto lock = [&](bool wait) { return calls.LockFile(folder.get(), wait) == 0; };
  if (lock(false)) return RunLock(std::move(folder), false);
  // Any other refusal: a file system that takes no locks, which runs as
  // before there were locks.
  if (errno != EWOULDBLOCK && errno != EAGAIN) return RunLock();
  if (other_run == OtherRun::kRefuse) FailForAnotherRun(destination.shown);
  ReportOnStandardError(WaitingForAnotherRunMessage(destination.shown), characters);
  // A safe point: Ctrl-C ends the wait, and the run, with nothing made.
  if (!lock(true)) return RunLock();
  return RunLock(std::move(folder), true);
}

bool RunLock::Covers(const Destination& destination) const {
  if (!folder_.valid()) return true;
  struct stat locked, now;
  return fstat(folder_.get(), &locked) == 0 && fstat(destination.directory.get(), &now) == 0 &&
         locked.st_dev == now.st_dev && locked.st_ino == now.st_ino;
}

}  // namespace quenbrastile::platform
