#include <winternl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/interrupts.h"
#include "platform/replacement.h"
#include "platform/shown_text.h"
#include "platform/windows/file_system.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/run_lock.h"
#include "platform/windows/strings.h"

namespace quenbrastile::platform {

namespace {

// NtQueryInformationFile's list of the processes that have a file open.
constexpr auto kFileProcessIdsUsingFileInformation = static_cast<FILE_INFORMATION_CLASS>(47);

using namespace std::chrono_literals;

enum class Attempt { kDone, kRefusedForNow, kRefused };

// Tries until done, refused for good, or out of retries; the last error is
// the last try's.
template <typename Try>
Attempt Persisting(FileSystemCalls& calls, Try attempt) {
  Attempt result = attempt();
  for (const auto wait : kRetryWaits) {
    if (result != Attempt::kRefusedForNow) break;
    calls.Pause(wait);
    result = attempt();
  }
  return result;
}

// A refusal another program's open handle can cause, and so one that passes
// when it lets go. Access is denied for good to a read-only file.
bool MayPass(DWORD error, const std::wstring& path) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY);
}

// Only these reparse points stand for another file. Any other kind (a cloud
// placeholder, a deduplicated or compressed file) is the file itself.
bool IsLink(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (info.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
          info.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

struct Destination {
  std::wstring path;     // the file to replace, past any link
  std::string shown;     // how messages name it
  DWORD attributes = 0;  // those of the file there now; 0 when there is none
};

// Whether another process has the file open, in any way: even opened for
// its attributes alone, which no share mode shows. Not known (a system or
// file system without the query, or more processes than fit): false.
bool OpenInAnotherProcess(HANDLE file) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found = ntdll ? GetProcAddress(ntdll, "NtQueryInformationFile") : nullptr;
  if (!found) return false;
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(found));
  struct {
    ULONG count;
    ULONG_PTR ids[64];
  } processes = {};
  IO_STATUS_BLOCK status = {};
  const NTSTATUS result =
      query(file, &status, &processes, sizeof processes, kFileProcessIdsUsingFileInformation);
  if (!NT_SUCCESS(result)) return false;
  const ULONG listed = std::min<ULONG>(processes.count, std::size(processes.ids));
  const ULONG_PTR self = GetCurrentProcessId();
  return std::any_of(processes.ids, processes.ids + listed,
                     [self](ULONG_PTR id) { return id != self; });
}

// Whether another program holds the file open so that putting the new one
// in place would be refused: with POSIX semantics, a handle that does not
// share deletion; without them, any handle at all.
bool OpenElsewhere(const std::wstring& path, bool posix) {
  const DWORD sharing = posix ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
  const HANDLE file = CreateFileW(path.c_str(), DELETE, sharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  const bool held = !posix && OpenInAnotherProcess(file);
  CloseHandle(file);
  return held;
}

// Whether a refused rename over the file was refused for a holder: the run
// may delete it, so no permission stood in the way, and it is not read-only.
// An open handle refuses a rename without POSIX semantics with access
// denied, whatever it shares, even one for the attributes alone.
bool DeniedByAHolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  const HANDLE file =
      CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return true;
}

[[noreturn]] void FailOpenElsewhere(const std::string& shown) {
  throw Failure(shown + " is open in another program; close it there and run again");
}

Destination Resolve(FileSystemCalls& calls, std::string_view name) {
  DWORD attributes = 0;
  Destination destination = FollowLinks(
      Destination{ForTheFileApi(Widen(name)), std::string(name)}, name,
      [&calls, &attributes](const Destination& at) {
        const std::optional<FILE_ATTRIBUTE_TAG_INFO> found = calls.AttributesOf(at.path);
        if (!found) return PathKind::kNothing;  // new, or creating it will say why
        if (IsLink(*found)) return PathKind::kLink;
        if (found->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Fail("cannot replace " + at.shown, "it is a folder");
        }
        attributes = found->FileAttributes;
        return PathKind::kFile;
      },
      [&calls](const Destination& link) {
        const std::optional<std::wstring> target = calls.FinalPathOf(link.path);
        // A link to nothing: replacing it would lose the link.
        if (!target) FailWithSystemError("cannot replace " + link.shown);
        return Destination{ForTheFileApi(*target), Shown(*target)};
      },
      [](const Destination& at) { return at.shown; });
  destination.attributes = attributes;
  return destination;
}

class WindowsReplacementFile final : public ReplacementFile {
 public:
  // `lock` is held until the file is in place, or given up.
  WindowsReplacementFile(FileSystemCalls& calls, Destination destination, RunLock lock)
      : lock_(std::move(lock)), calls_(calls), destination_(std::move(destination)) {
    NoteCatalogueInPlace(false);  // an earlier replacement's, in a test's process
    // Found before anything is written, where it can be, so that a long
    // write is not wasted; a holder that lets go within the retries is
    // waited for.
    if (destination_.attributes != 0) {
      const bool posix = calls_.OffersPosixRename(destination_.path);
      const Attempt free = Persisting(calls_, [&] {
        return OpenElsewhere(destination_.path, posix) ? Attempt::kRefusedForNow : Attempt::kDone;
      });
      if (free != Attempt::kDone) FailOpenElsewhere(destination_.shown);
    }
    const std::wstring& path = destination_.path;
    const auto slash = path.find_last_of(L"\\/");
    const std::size_t base = slash == std::wstring::npos ? 0 : slash + 1;
    const bool created = TakeTemporaryName<wchar_t>(
        std::wstring_view(path).substr(base),
        [&](const std::wstring& name) {
          const std::wstring candidate = path.substr(0, base) + name;
          file_ = CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
          if (file_ == INVALID_HANDLE_VALUE) return false;
          temporary_ = candidate;
          // Gone with the last handle, so that a killed process leaves nothing.
          if (!MarkForDeletion(true)) GiveUp("cannot create " + destination_.shown);
          return true;
        },
        [] { return GetLastError() == ERROR_FILE_EXISTS; });
    if (!created) {
      FailWithSystemError(
          CannotCreateMessage(FolderShown(destination_.shown, path), destination_.shown));
    }
  }

  ~WindowsReplacementFile() override { Abandon(); }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_, bytes.data(), chunk, &written, nullptr)) {
        FailWithSystemError("cannot write " + destination_.shown);
      }
      bytes.remove_prefix(written);
    }
  }

  void Commit() override {
    // Through to the disk before the move, which itself returns only once
    // it is there too: a power cut then finds the old catalogue or the new.
    if (!calls_.Flush(file_)) FailWithSystemError("cannot write " + destination_.shown);
    // The last safe point: from the clearing of the mark on, an interrupt
    // finds the new catalogue in place, and is let go.
    TakeInterrupts();
    try {
      UnmarkAndPutInPlace();
    } catch (const Failure&) {
      // The file is gone. An interrupt that came meanwhile, during the
      // retries say, ends the run as an interrupt, with its line alone.
      TakeInterrupts();
      throw;
    }
  }

 private:
  void UnmarkAndPutInPlace() {
    if (!MarkForDeletion(false)) GiveUp("cannot replace " + destination_.shown);
    // The catalogue keeps the marks the user gave the one it replaces, as a
    // plain overwrite would; the hidden name's own mark goes.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    if (!SetAttributes((destination_.attributes & kKept) | FILE_ATTRIBUTE_ARCHIVE)) {
      GiveUp("cannot replace " + destination_.shown);
    }
    const bool read_only = destination_.attributes & FILE_ATTRIBUTE_READONLY;
    const HANDLE file = std::exchange(file_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(file)) GiveUp("cannot write " + destination_.shown);
    // Windows will not replace a read-only file (access is denied): the
    // old one gives up its mark for the move, and takes it back if the move fails.
    const DWORD writable = destination_.attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (read_only && !SetFileAttributesW(destination_.path.c_str(), writable)) {
      GiveUp("cannot replace " + destination_.shown);
    }
    if (Persisting(calls_, [this] { return PutInPlace(); }) != Attempt::kDone) {
      const DWORD error = GetLastError();
      // Held since the first look, or in a way no look could find; asked
      // while a read-only catalogue is still without its mark.
      const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                        (destination_.attributes != 0 && error == ERROR_ACCESS_DENIED &&
                         DeniedByAHolder(destination_.path));
      if (read_only) SetFileAttributesW(destination_.path.c_str(), destination_.attributes);
      if (held) {
        Abandon();
        FailOpenElsewhere(destination_.shown);
      }
      SetLastError(error);
      GiveUp("cannot replace " + destination_.shown);
    }
    temporary_.clear();
    NoteCatalogueInPlace(true);
    lock_.Release();
  }

  // Removes the file, then fails with the reason the last error holds.
  [[noreturn]] void GiveUp(const std::string& what) {
    const DWORD error = GetLastError();
    Abandon();
    SetLastError(error);
    FailWithSystemError(what);
  }

  // One try at the rename: with POSIX semantics until the system refuses
  // them for a reason no retry changes, and where they are refused, as
  // every Windows can.
  Attempt PutInPlace() {
    if (posix_rename_) {
      if (calls_.RenameOver(temporary_, destination_.path)) return Attempt::kDone;
      if (!MayPass(GetLastError(), destination_.path)) posix_rename_ = false;
    }
    if (calls_.Move(temporary_, destination_.path)) return Attempt::kDone;
    const DWORD error = GetLastError();
    const bool may_pass = MayPass(error, destination_.path);
    SetLastError(error);
    return may_pass ? Attempt::kRefusedForNow : Attempt::kRefused;
  }

  bool MarkForDeletion(bool marked) {
    FILE_DISPOSITION_INFO disposition = {marked};
    return SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition);
  }

  // The file's attributes, through the handle it is written by.
  bool SetAttributes(DWORD attributes) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = attributes;
    return SetFileInformationByHandle(file_, FileBasicInfo, &basic, sizeof basic);
  }

  void Abandon() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
    // Its mark has removed it, unless it was cleared for a move that failed;
    // made read-only for that move, it must be writable again to go.
    if (!temporary_.empty()) {
      SetFileAttributesW(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(temporary_.c_str());
    }
    temporary_.clear();
  }

  RunLock lock_;  // first, so that it goes last: once the file is given up
  FileSystemCalls& calls_;
  Destination destination_;
  std::wstring temporary_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool posix_rename_ = true;
};

// Whether this process may add a file to the folder at `folder`, as its
// access list says; true where that cannot be told, for the making of the
// file to say.
bool MayAddAFile(const std::wstring& folder) {
  constexpr SECURITY_INFORMATION kAsked =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetFileSecurityW(folder.c_str(), kAsked, nullptr, 0, &needed);
  if (needed == 0) return true;
  std::vector<unsigned char> descriptor(needed);
  if (!GetFileSecurityW(folder.c_str(), kAsked, descriptor.data(), needed, &needed)) return true;
  HANDLE process_token = nullptr, token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token)) {
    return true;
  }
  const bool duplicated = DuplicateToken(process_token, SecurityImpersonation, &token);
  CloseHandle(process_token);
  if (!duplicated) return true;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  DWORD access = FILE_ADD_FILE;
  MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges = {};
  DWORD privileges_size = sizeof privileges, granted = 0;
  BOOL allowed = FALSE;
  const bool checked = AccessCheck(descriptor.data(), token, access, &mapping, &privileges,
                                   &privileges_size, &granted, &allowed);
  CloseHandle(token);
  return !checked || allowed;
}

// `name` taken from the run's folder, shown as `folder` ("" for the current one).
std::string PathIn(const std::string& folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path += name;
}

// Where `path` leads now, and the folder that holds it, for the looks
// before any question; nothing where that cannot be found, which the making
// of the file tells, as it always has.
std::optional<std::pair<Destination, std::wstring>> LookAhead(FileSystemCalls& calls,
                                                              const std::string& path) {
  try {
    Destination destination = Resolve(calls, path);
    const auto slash = destination.path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::nullopt;
    std::wstring folder = destination.path.substr(0, slash + 1);
    return std::pair{std::move(destination), std::move(folder)};
  } catch (const Failure&) {
    return std::nullopt;
  }
}

}  // namespace

void SystemFileSystem::RefuseAnUnwritableFolder(std::string_view name) {
  const auto ahead = LookAhead(calls_, PathIn(folder_ ? folder_->shown : std::string(), name));
  if (!ahead || MayAddAFile(ahead->second)) return;
  Fail("cannot write in " + FolderName(FolderShown(ahead->first.shown, ahead->first.path)),
       SystemErrorText(ERROR_ACCESS_DENIED) + "; " + std::string(kWhereToWrite));
}

std::optional<std::uint64_t> SystemFileSystem::FreeSpace(std::string_view name) {
  const auto ahead = LookAhead(calls_, PathIn(folder_ ? folder_->shown : std::string(), name));
  ULARGE_INTEGER available = {};
  if (!ahead || !GetDiskFreeSpaceExW(ahead->second.c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

// Completed from the current folder as the run found it, which it never
// leaves; the run's own folder is kept open, so its name stays true.
std::string SystemFileSystem::FullPathOf(std::string_view name) {
  return Shown(FullPath(Widen(PathIn(folder_ ? folder_->shown : std::string(), name))));
}

std::unique_ptr<ReplacementFile> SystemFileSystem::CreateReplacement(std::string_view name) {
  const std::string path = PathIn(folder_ ? folder_->shown : std::string(), name);
  for (;;) {
    Destination destination = Resolve(calls_, path);
    RunLock lock =
        RunLock::Take(calls_, destination.path, destination.shown, other_run_, characters_);
    if (!lock.waited()) {
      return std::make_unique<WindowsReplacementFile>(calls_, std::move(destination),
                                                      std::move(lock));
    }
    // The run waited for may have put another file at the name, or moved a
    // link: what the name leads to is found again under the lock, and the
    // lock taken again where it now leads elsewhere.
    Destination now = Resolve(calls_, path);
    if (now.path == destination.path) {
      return std::make_unique<WindowsReplacementFile>(calls_, std::move(now), std::move(lock));
    }
  }
}

}  // namespace quenbrastile::platform
