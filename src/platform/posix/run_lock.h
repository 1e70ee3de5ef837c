#pragma once

// The lock that keeps two runs replacing a file in one folder from
// interleaving, as file_system.h tells: flock on the folder itself.

#include <utility>

#include "platform/file_system.h"
#include "platform/posix/file_system.h"
#include "platform/posix/link_walk.h"
#include "platform/shown_text.h"

namespace quenbrastile::platform {

class RunLock {
 public:
  RunLock() = default;  // none: where no lock can be taken

  // Takes the lock on the folder `destination` ends in, waiting for another
  // run that holds it or failing at once (throws Failure), as `other_run`
  // says; no lock where none can be taken. The message that it waits shows
  // `characters` as they are.
  static RunLock Take(FileSystemCalls& calls, const Destination& destination, OtherRun other_run,
                      TextCharacters characters);

  // Whether another run held it first, so that what the name leads to may
  // have changed meanwhile.
  bool waited() const { return waited_; }
  // Whether `destination` ends in the folder it locks, or no lock is held.
  bool Covers(const Destination& destination) const;

  // Lets it go; nothing when none is held.
  void Release() { folder_.Close(); }

 private:
  RunLock(Descriptor folder, bool waited) : folder_(std::move(folder)), waited_(waited) {}

  Descriptor folder_;  // opened for reading, which flock takes; locked while open
  bool waited_ = false;
};

}  // namespace quenbrastile::platform
