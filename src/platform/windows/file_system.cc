/*
 * Wraps the Windows calls that following links, locking and replacing a file need, and opens the
 * folder a run writes in. SystemFileSystem is built on a FileSystemCalls, either one handed to it
 * or the shared one from SystemCalls. Paths go two ways: FullPath and LongPathForm ready them for
 * the file API, and Shown takes the long prefix off again for messages. FinalPathOf, RenameOver,
 * Move and LockFile tell a refusal by their return value and leave the reason in the thread's last
 * error, so it has to be read before another system call replaces it.
 */
#include "platform/windows/file_system.h"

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

// The system's own answers; they hold nothing, so one serves all.
FileSystemCalls& SystemCalls() {
  // Built on the first call and kept until the program ends, so a reference to it outlives the
  // call.
  static FileSystemCalls system;
  return system;
}

}  // namespace

std::string Shown(const std::wstring& path) {
  // The UNC form is tested first because it also starts with the shorter prefix.
  // "\\?\UNC\server\share" loses 8 characters and gets two backslashes back, giving
  // "\\server\share"; the next test alone would leave "UNC\server\share".
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + Narrow(std::wstring_view(path).substr(8));
  if (path.starts_with(L"\\\\?\\")) return Narrow(std::wstring_view(path).substr(4));
  return Narrow(path);
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // On success the length leaves out the terminating null; when the buffer is too small it is the
  // size needed, null included. So a length below the buffer's size is the only sign of a complete
  // path.
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

// The path is completed before any prefix is added, because Windows takes a "\\?\" path literally
// and no longer resolves "..", forward slashes or a relative start.
std::wstring ForTheFileApi(const std::wstring& path) {
  return LongPathForm(FullPath(path), kTemporaryNameExtra);
}

std::optional<FILE_ATTRIBUTE_TAG_INFO> FileSystemCalls::AttributesOf(const std::wstring& path) {
  // Without backup semantics a folder could not be opened, and without the reparse point flag the
  // open would go through a link to its target.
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
  // Here the reparse point flag is left out on purpose: the open itself follows the links, and the
  // handle is then asked where it ended up. Asking for the name needs no access rights.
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
  // Read before CloseHandle, which may change it.
  const DWORD error = GetLastError();
  CloseHandle(target);
  if (length == 0 || length >= final_path.size()) {
    // A path that did not fit even the second time is no failed call and sets no error, so one is
    // supplied.
    SetLastError(length == 0 ? error : ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  final_path.resize(length);
  return final_path;
}

bool FileSystemCalls::Flush(HANDLE file) { return FlushFileBuffers(file); }

std::wstring LongPathForm(const std::wstring& path, std::size_t addition) {
  // The bound is strict because MAX_PATH, 260, counts the terminating null. With an addition of 8,
  // a path of 251 characters makes 259 and stays, while one of 252 makes 260 and takes the prefix.
  // Paths already prefixed must leave here, since they would also pass the share test below.
  if (path.size() + addition < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);  // \\server\share
  return L"\\\\?\\" + path;
}

bool FileSystemCalls::OffersPosixRename(const std::wstring& path) {
  const HANDLE file = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // A path that cannot be opened counts as no offer, as does a volume that does not tell its
  // flags.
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
  // The structure ends in a one-character array, so the name runs on into the bytes added here.
  // The vector starts zeroed, which supplies the terminating null. FileNameLength leaves that null
  // out: a name of 10 characters is 20 bytes there and takes 22 in the buffer.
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
  // Copying is not allowed for, so a move to another volume fails instead of becoming a copy that
  // could stop halfway.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void FileSystemCalls::Pause(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

std::string FolderShown(std::string_view shown, const std::wstring& path) {
  const auto slash = shown.find_last_of("\\/");
  // A separator in first place leaves no folder text before it, so such a name is treated like a
  // bare one and its folder taken from the full path.
  if (slash != std::string::npos && slash > 0) return std::string(shown.substr(0, slash));
  const auto folder_end = path.find_last_of(L"\\/");
  return Shown(path.substr(0, folder_end == std::wstring::npos ? 0 : folder_end));
}

SystemFileSystem::SystemFileSystem(TextCharacters characters, OtherRun other_run,
                                   std::string_view folder)
    : SystemFileSystem(SystemCalls(), characters, other_run, folder) {}

SystemFileSystem::SystemFileSystem(FileSystemCalls& calls, TextCharacters characters,
                                   OtherRun other_run, std::string_view folder)
    : calls_(calls), characters_(characters), other_run_(other_run) {
  // With no folder given, nothing is opened and folder_ stays unset.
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
  // Backup semantics opens plain files as well as folders, so the kind is checked here. The error
  // is passed explicitly because the query before it succeeded and left none.
  if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    FailWithSystemError(failure, static_cast<unsigned long>(ERROR_DIRECTORY));
  }
  // Handed over only after the checks; an exception before this closes the handle through ~Folder.
  folder_ = std::move(held);
}

SystemFileSystem::~SystemFileSystem() = default;

// The wait is one of the run's safe points: tried again between waits for
// an interrupt, which a waiting LockFileEx would not see.
bool FileSystemCalls::LockFile(HANDLE file, bool wait) {
  constexpr unsigned long kBetweenTries = 50;  // milliseconds
  for (;;) {
    // The zeroed offset together with the length of 1 picks the first byte.
    OVERLAPPED first_byte = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &first_byte)) {
      return true;
    }
    const DWORD error = GetLastError();
    // Only these two errors mean that another holder has the lock. Any other ends the wait at
    // once, as trying again would not help where locks are not supported.
    if (!wait || (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)) return false;
    WaitForAnInterrupt(kBetweenTries);
    SetLastError(error);
  }
}

}  // namespace quenbrastile::platform
