#include "platform/windows/run_lock.h"

#include <string>

#include "platform/failure.h"
#include "platform/replacement.h"

namespace quenbrastile::platform {

namespace {

// A lock file on its way out stays, refusing every open, until its last
// handle goes: that of a run that found it going, and lets it go at once.
// One that another program holds without sharing refuses every open too.
// Either is tried again with the waits a holder of the catalogue gets.
[[noreturn]] void FailForALockFileOpenElsewhere(std::string_view shown) {
  Fail("cannot replace " + std::string(shown),
       "its lock file, which two runs take turns by, is open in another program; close it "
       "there and run again");
}

// Whether the lock taken on `file` guards the name: not where its holder
// let it go, and it is on its way out (deletion pending), nor where the
// name now leads to another file. Either way the run begins again.
bool GuardsTheName(HANDLE file, const std::wstring& path) {
  FILE_STANDARD_INFO standard = {};
  if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    return false;
  }
  const HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION locked = {}, found = {};
  const bool same =
      GetFileInformationByHandle(file, &locked) && GetFileInformationByHandle(named, &found) &&
      locked.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
      locked.nFileIndexHigh == found.nFileIndexHigh && locked.nFileIndexLow == found.nFileIndexLow;
  CloseHandle(named);
  return same;
}

}  // namespace

RunLock RunLock::Take(FileSystemCalls& calls, const std::wstring& path, std::string_view shown,
                      OtherRun other_run, TextCharacters characters) {
  const auto slash = path.find_last_of(L"\\/");
  const std::size_t base = slash == std::wstring::npos ? 0 : slash + 1;
  // Hidden, beside the file, e.g. ".Quenbrastile.ssc.lock": never a
  // temporary name, whose last part has six characters.
  const std::wstring lock_path = path.substr(0, base) + L"." + path.substr(base) + L".lock";
  // A link or a folder at the lock's name is someone else's doing: it is
  // neither followed nor, as the lock file is when its last handle goes,
  // removed.
  if (const auto found = calls.AttributesOf(lock_path);
      found &&
      (found->FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    Fail("cannot replace " + std::string(shown),
         "the lock file beside it, which two runs take turns by, is not a regular file");
  }
  bool waited = false;
  // Where the lock file cannot be had for now: waits, or fails naming the
  // other program's hold once the waits are spent.
  std::size_t tries = 0;
  const auto wait_a_while = [&] {
    if (tries == kRetryWaits.size()) FailForALockFileOpenElsewhere(shown);
    calls.Pause(kRetryWaits[tries++]);
  };
  for (;;) {
    // Every run's handle lets the holder's delete it.
    const HANDLE file =
        CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // No lock file there and none can be made: a folder that takes no new
      // file, or is missing, which the catalogue's making says.
      const DWORD error = GetLastError();
      if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
          !calls.AttributesOf(lock_path)) {
        return RunLock();
      }
      wait_a_while();
      continue;
    }
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    if (!calls.LockFile(file, false)) {
      const DWORD error = GetLastError();
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
        // A file system that takes no lock: as before there were locks,
        // and nothing left of the try.
        CloseHandle(file);
        if (made) DeleteFileW(lock_path.c_str());
        return RunLock();
      }
      if (other_run == OtherRun::kRefuse) {
        CloseHandle(file);
        FailForAnotherRun(shown);
      }
      if (!waited) ReportOnStandardError(WaitingForAnotherRunMessage(shown), characters);
      waited = true;
      if (!calls.LockFile(file, true)) {
        CloseHandle(file);
        return RunLock();
      }
    }
    if (GuardsTheName(file, lock_path)) {
      // Opened to be deleted on close by the holder alone, once it holds
      // the lock: a refused or waiting run's close leaves it be, and a
      // killed holder's takes it away. Where it cannot be, it stays, empty,
      // for the next run to take over.
      const HANDLE removal = CreateFileW(
          lock_path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
          nullptr);
      return RunLock(file, removal, waited);
    }
    CloseHandle(file);
    wait_a_while();
  }
}

void RunLock::Release() {
  // The file on its way out before the lock goes, so that the run that
  // locks it next sees it going and makes another.
  if (removal_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(removal_, INVALID_HANDLE_VALUE));
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
}

}  // namespace quenbrastile::platform
