#include "platform/windows/file_system.h"

#include <winternl.h>

#include <algorithm>
#include <array>
#include <atomic>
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
#include "platform/windows/interrupts.h"
#include "platform/windows/run_lock.h"
#include "platform/windows/strings.h"

// Windows 10 1809's POSIX rename, where MinGW's headers do not have it:
// FileRenameInfoEx is declared there only behind a test no target passes,
// and the volume flag not at all. The values are fixed in Windows' ABI.
#ifndef FILE_RENAME_FLAG_REPLACE_IF_EXISTS
#define FILE_RENAME_FLAG_REPLACE_IF_EXISTS 0x00000001
#endif
#ifndef FILE_RENAME_FLAG_POSIX_SEMANTICS
#define FILE_RENAME_FLAG_POSIX_SEMANTICS 0x00000002
#endif
#ifndef FILE_SUPPORTS_POSIX_UNLINK_RENAME
#define FILE_SUPPORTS_POSIX_UNLINK_RENAME 0x00000400
#endif

namespace quenbrastile::platform {

namespace {

constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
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

// Paths as the user would write them: without the "\\?\" that final and long
// paths carry.
std::string Shown(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + Narrow(std::wstring_view(path).substr(8));
  if (path.starts_with(L"\\\\?\\")) return Narrow(std::wstring_view(path).substr(4));
  return Narrow(path);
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

// The path in full, as the system would complete it; as given where it cannot.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

// Where a name could pass MAX_PATH, with the temporary name's addition too.
std::wstring ForTheFileApi(const std::wstring& path) {
  return LongPathForm(FullPath(path), kTemporaryNameExtra);
}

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
bool HeldElsewhere(const std::wstring& path, bool posix) {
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

// Whether the catalogue is in place: the file layer's own state, for its
// interrupt hook. The run replaces one file, and stays complete once it
// is, so one record serves, a client from then on.
std::atomic<bool> in_place{false};

// An interrupt from the moment the catalogue is in place lets the run end
// with 0, so that no status says nothing changed. Read outside any
// deferral too, so it reads only what lasts as long as the process.
InterruptNow WhatAnInterruptDoes(void*) {
  return in_place.load() ? InterruptNow::kLetTheRunEnd : InterruptNow::kUndo;
}

// Within an InterruptsDeferred.
void RegisterOnce() {
  [[maybe_unused]] static const int client = AddInterruptClient({.now = WhatAnInterruptDoes});
}

void NoteInPlace() {
  RegisterOnce();
  in_place.store(true);
}

class WindowsReplacementFile final : public ReplacementFile {
 public:
  // `lock` is held until the file is in place, or given up.
  WindowsReplacementFile(FileSystemCalls& calls, Destination destination, RunLock lock)
      : lock_(std::move(lock)), calls_(calls), destination_(std::move(destination)) {
    // Undone by an interrupt until in place, even after an earlier one was
    // put in place (a test's process makes many).
    in_place.store(false);
    // Found before anything is written, where it can be, so that a long
    // write is not wasted; a holder that lets go within the retries is
    // waited for.
    if (destination_.attributes != 0) {
      const bool posix = calls_.OffersPosixRename(destination_.path);
      const Attempt free = Persisting(calls_, [&] {
        return HeldElsewhere(destination_.path, posix) ? Attempt::kRefusedForNow : Attempt::kDone;
      });
      if (free != Attempt::kDone) FailOpenElsewhere(destination_.shown);
    }
    const std::wstring& path = destination_.path;
    const auto slash = path.find_last_of(L"\\/");
    const std::size_t base = slash == std::wstring::npos ? 0 : slash + 1;
    const bool created = TakeTemporaryName<wchar_t>(
        std::wstring_view(path).substr(base),
        [&](const std::wstring& name) {
          InterruptsDeferred deferred;  // an interrupt must find the file marked once it exists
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
    WaitForTheEndIfInterrupted();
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
    try {
      PutInPlaceWithInterruptsDeferred();
    } catch (const Failure&) {
      // The file is gone. An interrupt that came meanwhile, during the
      // retries say, ends the run as an interrupt, with its line alone.
      WaitForTheEndIfInterrupted();
      throw;
    }
  }

 private:
  void PutInPlaceWithInterruptsDeferred() {
    // An interrupt waits from the clearing of the mark to the move, retries
    // and all, so that it finds either the marked file or the new catalogue
    // in place; a failure meanwhile removes the file before the wait ends,
    // so that an interrupt under way cannot end the process with it there.
    InterruptsDeferred deferred;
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
    NoteInPlace();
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

// The system's own answers; they hold nothing, so one serves all.
FileSystemCalls& SystemCalls() {
  static FileSystemCalls system;
  return system;
}

}  // namespace

std::optional<FILE_ATTRIBUTE_TAG_INFO> FileSystemCalls::AttributesOf(const std::wstring& path) {
  const HANDLE file = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    FILE_ATTRIBUTE_TAG_INFO info = {};
    const bool known = GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(file);
    if (known) return info;
  }
  // Where the tag cannot be asked for, the attributes alone still tell a
  // folder from a file; with no tag, nothing counts as a link.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return FILE_ATTRIBUTE_TAG_INFO{attributes, 0};
}

std::optional<std::wstring> FileSystemCalls::FinalPathOf(const std::wstring& path) {
  const HANDLE target =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(target, final_path.data(),
                                           static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length + 1);
    length = GetFinalPathNameByHandleW(target, final_path.data(),
                                       static_cast<DWORD>(final_path.size()), 0);
  }
  const DWORD error = GetLastError();
  CloseHandle(target);
  if (length == 0 || length >= final_path.size()) {
    SetLastError(length == 0 ? error : ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  final_path.resize(length);
  return final_path;
}

bool FileSystemCalls::Flush(HANDLE file) { return FlushFileBuffers(file); }

std::wstring LongPathForm(const std::wstring& path, std::size_t addition) {
  if (path.size() + addition < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);  // \\server\share
  return L"\\\\?\\" + path;
}

bool FileSystemCalls::OffersPosixRename(const std::wstring& path) {
  const HANDLE file = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  const bool known =
      GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  CloseHandle(file);
  return known && (flags & FILE_SUPPORTS_POSIX_UNLINK_RENAME);
}

bool FileSystemCalls::RenameOver(const std::wstring& from, const std::wstring& to) {
  // Opened to write through, as MOVEFILE_WRITE_THROUGH does for a move, so
  // that the rename is on the disk when it returns.
  const HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes +
                                sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(to.begin(), to.end(), rename->FileName);
  const bool renamed = SetFileInformationByHandle(file, kFileRenameInfoEx, rename,
                                                  static_cast<DWORD>(buffer.size()));
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return renamed;
}

bool FileSystemCalls::Move(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void FileSystemCalls::Pause(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

std::string FolderShown(std::string_view shown, const std::wstring& path) {
  const auto slash = shown.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0) return std::string(shown.substr(0, slash));
  const auto folder_end = path.find_last_of(L"\\/");
  return Shown(path.substr(0, folder_end == std::wstring::npos ? 0 : folder_end));
}

// The folder a run writes in, when it is not the current one: in full as
// the current folder stood when the run began, and held open without
// sharing its deletion, as Windows holds a current folder, so that it
// cannot be moved or removed under the run.
struct SystemFileSystem::Folder {
  std::string shown;  // as given
  HANDLE hold = INVALID_HANDLE_VALUE;
  ~Folder() {
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
  }
};

SystemFileSystem::SystemFileSystem(TextCharacters characters, OtherRun other_run,
                                   std::string_view folder)
    : SystemFileSystem(SystemCalls(), characters, other_run, folder) {}

SystemFileSystem::SystemFileSystem(FileSystemCalls& calls, TextCharacters characters,
                                   OtherRun other_run, std::string_view folder)
    : calls_(calls), characters_(characters), other_run_(other_run) {
  if (folder.empty()) return;
  auto held = std::make_unique<Folder>();
  held->shown = std::string(folder);
  const std::string failure = "cannot write in " + FolderName(ShownText(folder, characters));
  held->hold =
      CreateFileW(ForTheFileApi(Widen(folder)).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held->hold == INVALID_HANDLE_VALUE) FailWithSystemError(failure);
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(held->hold, &information)) FailWithSystemError(failure);
  if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    FailWithSystemError(failure, static_cast<unsigned long>(ERROR_DIRECTORY));
  }
  folder_ = std::move(held);
}

SystemFileSystem::~SystemFileSystem() = default;

bool FileSystemCalls::LockFile(HANDLE file, bool wait) {
  OVERLAPPED first_byte = {};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0,
                    &first_byte);
}

namespace {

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
// leaves; the run's own folder is held, so its name stays true.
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
