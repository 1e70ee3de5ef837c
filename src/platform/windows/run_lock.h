#pragma once

// The lock that keeps two runs replacing the same file from interleaving,
// as platform/file_system.h tells: LockFileEx on a hidden file beside it,
// gone with its last handle.

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/shown_text.h"
#include "platform/windows/file_system.h"

namespace quenbrastile::platform {

class RunLock {
 public:
  RunLock() = default;  // none: where no lock can be taken
  RunLock(RunLock&& other) noexcept
      : file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)),
        removal_(std::exchange(other.removal_, INVALID_HANDLE_VALUE)),
        waited_(other.waited_) {}
  RunLock& operator=(RunLock&& other) noexcept {
    if (this != &other) {
      Release();
      file_ = std::exchange(other.file_, INVALID_HANDLE_VALUE);
      removal_ = std::exchange(other.removal_, INVALID_HANDLE_VALUE);
      waited_ = other.waited_;
    }
    return *this;
  }
  ~RunLock() { Release(); }

  // Takes the lock for the file at `path` (named `shown` in messages),
  // waiting for another run that holds it or failing at once (throws
  // Failure), as `other_run` says; no lock where none can be taken. The
  // message that it waits shows `characters` as they are.
  static RunLock Take(FileSystemCalls& calls, const std::wstring& path, std::string_view shown,
                      OtherRun other_run, TextCharacters characters);

  // Whether another run held it first, so that what the name leads to may
  // have changed meanwhile.
  bool waited() const { return waited_; }

  // Lets it go, the lock file going with its last handle; nothing when
  // none is held.
  void Release();

 private:
  RunLock(HANDLE file, HANDLE removal, bool waited)
      : file_(file), removal_(removal), waited_(waited) {}

  HANDLE file_ = INVALID_HANDLE_VALUE;     // the lock file, locked
  HANDLE removal_ = INVALID_HANDLE_VALUE;  // opened to delete it on close: the holder's alone
  bool waited_ = false;
};

}  // namespace quenbrastile::platform
