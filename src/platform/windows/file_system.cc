#include "platform/windows/file_system.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/interrupts.h"
#include "platform/replacement.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/strings.h"

namespace quenbrastile::platform {

namespace {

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

// The longest the temporary name adds to the catalogue's: "." and ".k3x9q2".
constexpr std::size_t kTemporaryNameAddition = 8;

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
  return LongPathForm(FullPath(path), kTemporaryNameAddition);
}

bool IsOpenElsewhere(const std::wstring& path) {
  // The access the move will need of the file it replaces.
  const HANDLE file =
      CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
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
  WindowsReplacementFile(FileSystemCalls& calls, Destination destination)
      : calls_(calls), destination_(std::move(destination)) {
    // Found before anything is written: the move would be refused only
    // once the whole catalogue was.
    if (destination_.attributes != 0 && IsOpenElsewhere(destination_.path)) {
      FailOpenElsewhere(destination_.shown);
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
          if (!MarkForDeletion(true)) {
            const DWORD error = GetLastError();
            Abandon();
            SetLastError(error);
            FailWithSystemError("cannot create " + destination_.shown);
          }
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
    HoldIfInterrupted();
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
    // An interrupt waits from the clearing of the mark to the move, so that
    // it finds either the marked file or the new catalogue in place.
    InterruptsDeferred deferred;
    if (!MarkForDeletion(false)) FailWithSystemError("cannot replace " + destination_.shown);
    // The catalogue keeps the marks the user gave the one it replaces, as a
    // plain overwrite would; the hidden name's own mark goes.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    if (!SetAttributes((destination_.attributes & kKept) | FILE_ATTRIBUTE_ARCHIVE)) {
      FailWithSystemError("cannot replace " + destination_.shown);
    }
    const bool read_only = destination_.attributes & FILE_ATTRIBUTE_READONLY;
    const HANDLE file = std::exchange(file_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(file)) FailWithSystemError("cannot write " + destination_.shown);
    // Windows will not replace a read-only file (access is denied): the
    // old one gives up its mark for the move, and takes it back if the move fails.
    const DWORD writable = destination_.attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (read_only && !SetFileAttributesW(destination_.path.c_str(), writable)) {
      FailWithSystemError("cannot replace " + destination_.shown);
    }
    if (!calls_.Move(temporary_, destination_.path)) {
      const DWORD error = GetLastError();
      if (read_only) SetFileAttributesW(destination_.path.c_str(), destination_.attributes);
      // Opened since the first look, by a program that shares it with no one.
      if (destination_.attributes != 0 && IsOpenElsewhere(destination_.path)) {
        FailOpenElsewhere(destination_.shown);
      }
      SetLastError(error);
      FailWithSystemError("cannot replace " + destination_.shown);
    }
    temporary_.clear();
    NoteRunComplete();
  }

 private:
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

  FileSystemCalls& calls_;
  Destination destination_;
  std::wstring temporary_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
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

bool FileSystemCalls::Move(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::string FolderShown(std::string_view shown, const std::wstring& path) {
  const auto slash = shown.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0) return std::string(shown.substr(0, slash));
  const auto folder_end = path.find_last_of(L"\\/");
  return Shown(path.substr(0, folder_end == std::wstring::npos ? 0 : folder_end));
}

SystemFileSystem::SystemFileSystem() : calls_(SystemCalls()) {}

std::unique_ptr<ReplacementFile> SystemFileSystem::CreateReplacement(std::string_view name) {
  return std::make_unique<WindowsReplacementFile>(calls_, Resolve(calls_, name));
}

}  // namespace quenbrastile::platform
