/*
 * Replaces a file by writing the new content under a temporary name in the same folder and moving
 * it over the old one. CreateReplacement first resolves the name past a link; the constructor then
 * creates the temporary file, Write fills it and Commit puts it in place, while destruction
 * without a Commit deletes it. The handle and its note for the interrupt handler change together
 * under InterruptsDeferred, so the handler does not see one without the other.
 */
#include "platform/windows_file_system.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/failure.h"
#include "platform/windows_interrupts.h"
#include "platform/windows_strings.h"

namespace quenbrastile::platform {

namespace {

struct Destination {
  std::wstring path;  // the file to replace, past any link
  std::string shown;  // how messages name it
};

// Follows a link the way opening the name for writing would, so that the
// file it points to is the one replaced.
Destination Resolve(std::string_view name) {
  Destination destination{Widen(name), std::string(name)};
  const DWORD attributes = GetFileAttributesW(destination.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return destination;  // new, or creating it will say why
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link. Access 0 is enough to ask for
    // the path, and FILE_FLAG_BACKUP_SEMANTICS lets the target be a directory.
    const HANDLE target = CreateFileW(destination.path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target != INVALID_HANDLE_VALUE) {
      std::wstring final_path(MAX_PATH, L'\0');
      DWORD length = GetFinalPathNameByHandleW(target, final_path.data(),
                                               static_cast<DWORD>(final_path.size()), 0);
      // When the buffer is too small the call returns the size it needs, so an answer of 300 leads
      // to a buffer of 301 and a second call.
      if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(target, final_path.data(),
                                           static_cast<DWORD>(final_path.size()), 0);
      }
      CloseHandle(target);
      if (length > 0 && length < final_path.size()) {
        final_path.resize(length);
        // Resolving again puts the target through the same checks, so a link to a directory ends
        // in the failure below.
        return Resolve(Narrow(final_path));
      }
    }
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    Fail("cannot replace " + destination.shown, "Is a directory");
  }
  return destination;
}

class WindowsReplacementFile final : public ReplacementFile {
 public:
  explicit WindowsReplacementFile(Destination destination) : destination_(std::move(destination)) {
    const std::wstring& path = destination_.path;
    const auto slash = path.find_last_of(L"\\/");
    // For "a/b.ssc" slash is 1 and base is 2, which gives a name such as "a/.b.ssc.417". It stays
    // in the destination's folder because the move in Commit does not allow copying to another
    // volume.
    const std::size_t base = slash == std::wstring::npos ? 0 : slash + 1;
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      // Not ending in the catalogue's suffix, so nothing reads it half-written.
      temporary_ = path.substr(0, base) + L"." + path.substr(base) + L"." +
                   std::to_wstring(random() % 1000000);
      InterruptsDeferred deferred;  // an interrupt must find the file noted once it exists
      // DELETE access is what lets the interrupt handler mark this handle for deletion, and
      // CREATE_NEW refuses a taken name instead of overwriting that file.
      file_ = CreateFileW(temporary_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file_ != INVALID_HANDLE_VALUE) {
        NotePendingFile(file_);
        return;
      }
      // Only a taken name is worth another try, and attempt 100, the 101st, is the last.
      if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100) {
        temporary_.clear();
        FailWithLastError("cannot create " + destination_.shown);
      }
    }
  }

  ~WindowsReplacementFile() override { Abandon(); }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // WriteFile takes a 32-bit length, so each call gets at most 1 GiB; 2.5 GiB needs at least
      // three.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_, bytes.data(), chunk, &written, nullptr)) {
        FailWithLastError("cannot write " + destination_.shown);
      }
      bytes.remove_prefix(written);
    }
  }

  void Commit() override {
    // The flush may be slow, so it runs before interrupts are deferred, with the file still noted
    // as pending.
    if (!FlushFileBuffers(file_)) FailWithLastError("cannot write " + destination_.shown);
    InterruptsDeferred deferred;
    const HANDLE file = file_;
    // Cleared before the close, so that Abandon cannot close the handle twice. temporary_ stays
    // set until the move succeeds, so Abandon still deletes the file if the close or the move
    // fails.
    file_ = INVALID_HANDLE_VALUE;
    NotePendingFile(nullptr);
    // The file was opened without sharing, so it cannot be moved while this handle is open.
    if (!CloseHandle(file)) FailWithLastError("cannot write " + destination_.shown);
    if (!MoveFileExW(temporary_.c_str(), destination_.path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      FailWithLastError("cannot replace " + destination_.shown);
    }
    temporary_.clear();
    // Noted while interrupts are still deferred, so that the handler cannot say "no catalogue
    // written" after the move.
    NoteFileInPlace();
  }

 private:
  void Abandon() {
    InterruptsDeferred deferred;
    if (file_ != INVALID_HANDLE_VALUE) {
      CloseHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
      NotePendingFile(nullptr);
    }
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
  }

  Destination destination_;
  std::wstring temporary_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<ReplacementFile> WindowsFileSystem::CreateReplacement(std::string_view name) {
  return std::make_unique<WindowsReplacementFile>(Resolve(name));
}

}  // namespace quenbrastile::platform
