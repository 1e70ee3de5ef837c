/*
 * Finds where Celestia may be installed, from the registry and from environment variables, and
 * inspects such folders for catalogue files that a caller's test recognises as copies. Folder
 * names travel as UTF-8 strings: DataFolders produces candidates without checking that they exist,
 * and LookAt takes one, judges whether it can be written to and walks the tree below it. The
 * WalkBudget handed to LookAt is the state shared between looks: it holds the folders already
 * walked, the entries left and the place where the walk stopped. Text is widened just before a
 * system call and narrowed again on the way out.
 */
#include "platform/celestia_survey.h"

#include <windows.h>

#include <algorithm>

#include "platform/failure.h"
#include "platform/windows/strings.h"

namespace quenbrastile::platform {

namespace {

// Relative to the root it is opened under, so one path serves both the user's and the machine's
// entries.
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A string value of an open key, "" where there is none.
std::wstring StringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  // The first call asks only for type and size, the size being in bytes. Values of another type,
  // empty ones and those above 65536 bytes are treated as absent.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 65536) {
    return {};
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = size;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) !=
      ERROR_SUCCESS) {
    return {};
  }
  // The registry may store a string with or without its terminator, so the length comes from the
  // bytes received and trailing NULs are then dropped. "C:\A" stored with its terminator is 10
  // bytes: the buffer has 6 units, is cut to 5, and loses the NUL to leave 4.
  value.resize(std::min<std::size_t>(got / sizeof(wchar_t), value.size()));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

// The install folders of the uninstall entries under `root` whose display
// name starts with "Celestia", in the registry's order.
void InstalledFolders(HKEY root, REGSAM view, std::vector<std::string>& folders) {
  HKEY uninstall;
  if (RegOpenKeyExW(root, kUninstallKey, 0, KEY_READ | view, &uninstall) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Reset on each round, because RegEnumKeyExW overwrites it with the length of the name it
    // found. Key names have at most 255 characters, so 256 leaves room for the terminator.
    DWORD length = 256;
    const LONG found =
        RegEnumKeyExW(uninstall, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (found == ERROR_NO_MORE_ITEMS) break;
    if (found != ERROR_SUCCESS) continue;
    HKEY entry;
    if (RegOpenKeyExW(uninstall, name, 0, KEY_READ | view, &entry) != ERROR_SUCCESS) continue;
    const std::wstring shown_name = StringValue(entry, L"DisplayName");
    std::wstring location = StringValue(entry, L"InstallLocation");
    RegCloseKey(entry);
    if (!shown_name.starts_with(L"Celestia") || location.empty()) continue;
    // Trailing separators go, so that "C:\Celestia\" and "C:\Celestia" count as one folder.
    // Stopping at three characters keeps a drive's root, "C:\", which without its backslash would
    // mean the drive's current folder.
    while (location.size() > 3 && (location.back() == L'\\' || location.back() == L'/')) {
      location.pop_back();
    }
    const std::string folder = Narrow(location);
    // The comparison is exact, so spellings that differ in case both stay; LookAt recognises those
    // by the folder's identity.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  RegCloseKey(uninstall);
}

class WindowsCelestiaSurvey final : public CelestiaSurvey {
 public:
  bool OnWindows() const override { return true; }

  std::optional<std::string> Variable(std::string_view name) override {
    const std::wstring wide = Widen(name);
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it. For "C:\Users" that is 9, then 8. A second result of 9 or more means
    // the value grew in between, and 0 that it is empty, which counts as unset here.
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    if (got == 0 || got >= size) return std::nullopt;
    value.resize(got);
    return Narrow(value);
  }

  // The installer's entries, the user's own first, then the machine's (in
  // both its views); else the installer's two usual folders.
  std::vector<std::string> DataFolders() override {
    std::vector<std::string> folders;
    InstalledFolders(HKEY_CURRENT_USER, 0, folders);
    InstalledFolders(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, folders);
    InstalledFolders(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, folders);
    // These come after the registry's folders whether or not there were any, and an unset variable
    // is passed over.
    for (const char* base : {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}) {
      if (const auto folder = Variable(base)) {
        const std::string usual = Join(*folder, "Celestia");
        if (std::find(folders.begin(), folders.end(), usual) == folders.end()) {
          folders.push_back(usual);
        }
      }
    }
    return folders;
  }

  bool InsideAnInstallation(std::string_view) const override { return false; }

  std::string Home() override { return Variable("USERPROFILE").value_or(""); }

  std::string Join(std::string_view folder, std::string_view name) const override {
    std::string joined(folder);
    // An empty folder gets no separator, which would turn the name into a path from the drive's
    // root.
    if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
    joined += name;
    return joined;
  }

  TextFile ReadTextFile(const std::string& path, std::size_t limit) override {
    TextFile file;
    const HANDLE handle =
        CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A missing file is no error: it returns with the state a new TextFile has, unlike one that
      // exists but cannot be opened.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return file;
      return Unreadable(error);
    }
    // ReadOpen returns from several places and never closes the handle, so the one CloseHandle
    // below serves them all.
    file = ReadOpen(handle, limit);
    CloseHandle(handle);
    return file;
  }

  FolderLook LookAt(const std::string& folder, const CopyTest& is_copy,
                    WalkBudget& budget) override {
    FolderLook look;
    const std::wstring wide = Widen(folder);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      // Any other error, such as denied access, means that something may be there but cannot be
      // examined. A missing folder keeps the default state.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        look.state = FolderLook::State::kNotWritable;
      }
      return look;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      look.state = FolderLook::State::kNotAFolder;
      return look;
    }
    look.state =
        WritableFolder(wide) ? FolderLook::State::kWritable : FolderLook::State::kNotWritable;
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    look.identity = IdentityOf(wide, FILE_FLAG_BACKUP_SEMANTICS);
    // The insertion fails for a folder already looked at under another spelling or through a
    // junction; its state and identity are still reported, but no copies. A folder whose identity
    // cannot be had is walked regardless.
    if (look.identity) look.walked_before = !budget.folders_walked.insert(*look.identity).second;
    if (look.walked_before) return look;
    Walk(wide, is_copy, 0, budget, look.copies);
    // The file system decides the order in which entries are found; sorting makes the result
    // independent of it.
    std::sort(look.copies.begin(), look.copies.end(),
              [](const Copy& a, const Copy& b) { return a.path < b.path; });
    return look;
  }

  // Windows has no folders shared under a sticky rule: the access list
  // alone decides.
  std::string RefusalToWrite(const std::string&, std::string_view) override { return {}; }

  // The bare name where it was started by one, which the search path
  // found; else the program's own full path.
  std::string ProgramCommand(std::string_view started_as) override {
    if (started_as.find_first_of("\\/:") == std::string_view::npos) return std::string(started_as);
    std::wstring path(32768, L'\0');
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer's size means the path was cut off, so the name as started is
    // the better answer.
    if (got == 0 || got >= path.size()) return std::string(started_as);
    path.resize(got);
    return Narrow(path);
  }

 private:
  static TextFile Unreadable(DWORD error) {
    TextFile file;
    file.state = TextFile::State::kUnreadable;
    file.reason = SystemErrorText(error);
    return file;
  }

  static TextFile ReadOpen(HANDLE handle, std::size_t limit) {
    TextFile file;
    // Pipes and devices have no meaningful size, and reading one could wait indefinitely.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      file.state = TextFile::State::kUnreadable;
      file.reason = "not a regular file";
      return file;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) return Unreadable(GetLastError());
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
      file.state = TextFile::State::kTooLarge;
      return file;
    }
    // The extra byte reveals a file that grew after its size was taken. With a limit of 100, a
    // file of 100 bytes is read whole, while one grown to 150 fills all 101 and is reported as too
    // large.
    file.text.resize(limit + 1);
    std::size_t got = 0;
    while (got < file.text.size()) {
      DWORD n = 0;
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(file.text.size() - got, 1 << 20));
      if (!ReadFile(handle, file.text.data() + got, ask, &n, nullptr)) {
        return Unreadable(GetLastError());
      }
      if (n == 0) break;
      got += n;
    }
    if (got > limit) {
      file.state = TextFile::State::kTooLarge;
      file.text.clear();
      return file;
    }
    file.text.resize(got);
    file.state = TextFile::State::kRead;
    return file;
  }

  // Opening a folder for adding a file is checked against its access list,
  // and writes nothing.
  static bool WritableFolder(const std::wstring& folder) {
    const HANDLE probe = CreateFileW(folder.c_str(), FILE_ADD_FILE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
  }

  static std::optional<FileIdentity> IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    // The volume's serial number and the file index name the file itself, whatever path led to it.
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined:
    // halves 1 and 2 give 0x100000002.
    return FileIdentity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  }

  static std::optional<FileIdentity> IdentityOf(const std::wstring& path, DWORD flags) {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOf(handle);
    CloseHandle(handle);
    return identity;
  }

  // Celestia's test for a catalogue: the extension, in any case; a name
  // that is only an extension (".ssc") has none.
  static bool IsCatalogueName(const std::wstring& name) {
    constexpr std::wstring_view kExtension = L".ssc";
    // Both strings end in NUL, which the lengths of -1 rely on. "Moons.SSC" has 9 characters, so
    // the comparison starts at the fifth and matches ".SSC".
    return name.size() > kExtension.size() &&
           CompareStringOrdinal(name.c_str() + name.size() - kExtension.size(), -1,
                                kExtension.data(), -1, TRUE) == CSTR_EQUAL;
  }

  static bool Spent(WalkBudget& budget, const std::wstring& folder) {
    // Once stopped, the budget stays spent, so each outer level of the walk ends at its next entry
    // and stopped_in keeps the folder where it first ran out.
    if (!budget.stopped_in.empty()) return true;
    --budget.entries_left;
    // The count is lowered before the test, so 3 entries left allow two more and stop at the
    // third. The clock is read only when the count is a multiple of 1024, to keep its cost off
    // most entries.
    if (budget.entries_left <= 0 ||
        (budget.entries_left % 1024 == 0 && std::chrono::steady_clock::now() > budget.deadline)) {
      budget.stopped_in = Narrow(folder);
      return true;
    }
    return false;
  }

  // Every catalogue in `folder` and below it that holds a copy; a link or
  // junction to a folder is not entered. Only a file's head is read.
  static void Walk(const std::wstring& folder, const CopyTest& is_copy, int depth,
                   WalkBudget& budget, std::vector<Copy>& copies) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::optional<bool> writable;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // Leaves the loop instead of returning, so that FindClose still runs.
      if (Spent(budget, folder)) break;
      const std::wstring below = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The folder given to LookAt is depth 0, so a kDeepestWalk of 3 would cover it and two
        // levels below.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth + 1 < kDeepestWalk) {
          Walk(below, is_copy, depth + 1, budget, copies);
        }
        continue;
      }
      if (!IsCatalogueName(name)) continue;
      const HANDLE file =
          CreateFileW(below.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      std::string head;
      if (GetFileType(file) == FILE_TYPE_DISK) {
        head.resize(kCopyHead);
        DWORD got = 0;
        if (!ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr)) got = 0;
        head.resize(got);
      }
      // Taken from the handle just read, so that identity and head belong to the same file even if
      // the path is replaced meanwhile.
      const std::optional<FileIdentity> identity = IdentityOf(file);
      CloseHandle(file);
      if (!identity || !is_copy(head)) continue;
      // Probed at the first copy and remembered for the rest of this folder, so folders without
      // copies are never probed here.
      if (!writable) writable = WritableFolder(folder);
      copies.push_back({Narrow(below), *identity, *writable, {}});
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
};

}  // namespace

std::unique_ptr<CelestiaSurvey> SystemCelestiaSurvey() {
  return std::make_unique<WindowsCelestiaSurvey>();
}

}  // namespace quenbrastile::platform
