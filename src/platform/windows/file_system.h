#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace quenbrastile::platform {

// What following a link, taking the run lock and putting the file in place
// ask of the disk, so that tests can stand in for links, for another run's
// lock, and for Windows' own refusals, where the system at hand cannot make
// them.
//
// The life cycle these serve is platform/file_system.h's.
class FileSystemCalls {
 public:
  virtual ~FileSystemCalls() = default;
  // The file's attributes and reparse tag, not following it; nullopt when
  // there is nothing at the path.
  virtual std::optional<FILE_ATTRIBUTE_TAG_INFO> AttributesOf(const std::wstring& path);
  // Where the path leads once every link on the way is followed; sets the
  // last error and returns nullopt when it leads nowhere.
  virtual std::optional<std::wstring> FinalPathOf(const std::wstring& path);
  // Flushes what was written to the file through to the disk.
  virtual bool Flush(HANDLE file);
  // Whether the volume `path` lies on renames with POSIX semantics.
  virtual bool OffersPosixRename(const std::wstring& path);
  // Puts the file at `from` over `to` in one step with POSIX semantics: a
  // program with the earlier file open, sharing it for deletion, keeps it, and
  // the name gets the new one. Returns once the rename is on the disk; false,
  // with the last error set, where it is refused or the system has none.
  virtual bool RenameOver(const std::wstring& from, const std::wstring& to);
  // Moves the file at `from` over `to` in one step, the way every Windows
  // can, returning once the move is on the disk; false, with the last error
  // set, when it cannot.
  virtual bool Move(const std::wstring& from, const std::wstring& to);
  // Waits before a refusal that may pass is tried again.
  virtual void Pause(std::chrono::milliseconds wait);
  // Takes the exclusive lock (LockFileEx) on the file's first byte: at
  // once, or false with ERROR_LOCK_VIOLATION, or, `wait`ing, once it is
  // free, taking interrupts meanwhile (throws Interrupted). False with
  // another error where the file system takes no lock.
  virtual bool LockFile(HANDLE file, bool wait);
};

// The waits before each retry of a refusal that may pass, growing, about
// 2 s in all: a virus scanner, the search indexer or a sync agent opens a
// fresh file for a moment, and a run must not fail for that. The run lock's
// file open elsewhere is waited for the same.
inline constexpr std::array<std::chrono::milliseconds, 8> kRetryWaits = {
    std::chrono::milliseconds{10},  std::chrono::milliseconds{20},  std::chrono::milliseconds{40},
    std::chrono::milliseconds{80},  std::chrono::milliseconds{160}, std::chrono::milliseconds{320},
    std::chrono::milliseconds{640}, std::chrono::milliseconds{730}};

// A full path as the file API must be given it, in the "\\?\" form where
// it, made `addition` characters longer, would pass MAX_PATH; shorter ones
// stay as they are.
std::wstring LongPathForm(const std::wstring& path, std::size_t addition);

// How messages name the folder of a file the user named `shown`, whose full
// path is `path`: as the user gave it, or in full for a bare name, for a
// double-clicked run's folder is on no screen.
std::string FolderShown(std::string_view shown, const std::wstring& path);

// A path as the user would write it: without the "\\?\" that final and long
// paths carry.
std::string Shown(const std::wstring& path);

// The path in full, as the system would complete it; as given where it
// cannot.
std::wstring FullPath(const std::wstring& path);

// The path in full, in the long form where it, with a temporary name's
// addition, could pass MAX_PATH.
std::wstring ForTheFileApi(const std::wstring& path);

// The folder a run writes in, when it is not the current one: in full as
// the current folder stood when the run began, and kept open without
// sharing its deletion, as Windows keeps a current folder, so that it
// cannot be moved or removed under the run.
struct SystemFileSystem::Folder {
  std::string shown;  // as given
  HANDLE hold = INVALID_HANDLE_VALUE;
  ~Folder() {
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
  }
};

}  // namespace quenbrastile::platform
