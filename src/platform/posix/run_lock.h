#pragma once

// The lock that keeps two runs replacing a file in one folder from
// interleaving, as file_system.h tells: a hidden lock file beside the file,
// which only those who may write there can open, let alone lock.

#include <string>

#include "platform/file_system.h"
#include "platform/posix/file_system.h"
#include "platform/posix/link_walk.h"
#include "platform/shown_text.h"

namespace quenbrastile::platform {

class RunLock {
 public:
  RunLock() = default;  // none: where no lock can be taken

  // Takes the lock beside the file `destination` leads to, waiting for
  // another run that holds it or failing at once (throws Failure), as
  // `other_run` says; no lock where none can be taken. A link, a folder or
  // a special file at the lock's name, or another user's file there in a
  // shared folder, is refused. The message that it waits shows
  // `characters` as they are. The lock file's one owner: it goes when the
  // lock is let go, and so when a failure or an interrupt unwinds the run.
  static RunLock Take(FileSystemCalls& calls, const Destination& destination, OtherRun other_run,
                      TextCharacters characters);

  RunLock(RunLock&&) = default;
  RunLock& operator=(RunLock&& other) noexcept {
    if (this != &other) {
      Release();
      folder_ = std::move(other.folder_);
      file_ = std::move(other.file_);
      name_ = std::move(other.name_);
      shown_ = std::move(other.shown_);
      waited_ = other.waited_;
      if (file_.valid()) Register();  // the slot the Release above let go
    }
    return *this;
  }
  ~RunLock() { Release(); }

  // Whether another run held it first, so that what the name leads to may
  // have changed meanwhile.
  bool waited() const { return waited_; }
  // Whether `destination` ends in the folder it locks, or no lock is held.
  bool Covers(const Destination& destination) const;

  // Removes the lock file and lets the lock go; nothing when none is held.
  // Returns what could not be removed, with the reason, or "".
  std::string Release();

 private:
  // Held: its file registered for the fault handler until it goes.
  RunLock(Descriptor folder, Descriptor file, std::string name, std::string shown, bool waited);
  void Register() const;

  Descriptor folder_;  // O_PATH: where the lock file is
  Descriptor file_;    // the lock file, open for writing; locked while open
  std::string name_;   // the lock file's, within `folder_`
  std::string shown_;  // its path as the user would write it
  bool waited_ = false;
};

}  // namespace quenbrastile::platform
