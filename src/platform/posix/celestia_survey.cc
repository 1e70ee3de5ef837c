#include "platform/celestia_survey.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/failure.h"
#include "platform/posix/link_walk.h"

namespace quenbrastile::platform {

namespace {

// The flatpak's own data folder, below each installation's folder of apps.
constexpr std::string_view kFlatpakApp = "space.celestiaproject.Celestia";
constexpr std::string_view kFlatpakData = "/current/active/files/share/celestia";
constexpr std::string_view kUserFlatpaks = ".local/share/flatpak/";
constexpr std::string_view kSystemFlatpaks = "/var/lib/flatpak/";

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Celestia's test for a catalogue: the name's extension, in any case; a
// name that is only an extension (".ssc") has none.
bool IsCatalogueName(std::string_view name) {
  constexpr std::string_view kExtension = ".ssc";
  if (name.size() <= kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  return std::equal(tail.begin(), tail.end(), kExtension.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Paths in the order Celestia sorts them: component by component.
bool LoadedBefore(const Copy& a, const Copy& b) {
  std::string_view x = a.path, y = b.path;
  while (!x.empty() && !y.empty()) {
    const std::string_view one = x.substr(0, x.find('/')), other = y.substr(0, y.find('/'));
    if (one != other) return one < other;
    x.remove_prefix(std::min(x.size(), one.size() + 1));
    y.remove_prefix(std::min(y.size(), other.size() + 1));
  }
  return x.size() < y.size();
}

class PosixCelestiaSurvey final : public CelestiaSurvey {
 public:
  bool OnWindows() const override { return false; }

  std::optional<std::string> Variable(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  // CELESTIA_DATA_DIR names the one folder Celestia starts in (set empty,
  // it names none); else it is
  // the folder its build has built in, so each usual one is looked at.
  std::vector<std::string> DataFolders() override {
    if (const auto named = Variable("CELESTIA_DATA_DIR"); named && !named->empty()) return {*named};
    std::vector<std::string> folders{"/usr/share/celestia", "/usr/local/share/celestia"};
    const std::string flatpak = "app/" + std::string(kFlatpakApp) + std::string(kFlatpakData);
    const std::string home = Home();
    if (!home.empty()) folders.push_back(Join(home, std::string(kUserFlatpaks) + flatpak));
    folders.push_back(std::string(kSystemFlatpaks) + flatpak);
    return folders;
  }

  bool InsideAnInstallation(std::string_view folder) const override {
    return folder.find(kFlatpakApp) != std::string_view::npos &&
           (folder.starts_with(kSystemFlatpaks) ||
            folder.find("/" + std::string(kUserFlatpaks)) != std::string_view::npos);
  }

  // $HOME as a shell's `~` has it, else the password database's, as
  // Celestia takes it.
  std::string Home() override {
    if (const auto home = Variable("HOME")) return *home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
  }

  std::string Join(std::string_view folder, std::string_view name) const override {
    std::string joined(folder);
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += name;
    return joined;
  }

  TextFile ReadTextFile(const std::string& path, std::size_t limit) override {
    TextFile file;
    // Looked at before it is opened: a pipe, a device or a socket is never
    // opened, since opening one can act (release a writer, reset a board).
    struct stat looked;
    if (stat(path.c_str(), &looked) != 0) {
      if (errno == ENOENT) return file;
      return Unreadable(errno);
    }
    if (S_ISDIR(looked.st_mode)) return Unreadable(EISDIR);
    if (!S_ISREG(looked.st_mode)) return Unreadable("not a regular file");
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return Unreadable(errno);
    struct stat status;
    if (fstat(fd.get(), &status) != 0) return Unreadable(errno);
    if (!S_ISREG(status.st_mode) || IdentityOf(status) != IdentityOf(looked)) {
      return Unreadable("replaced while it was opened");
    }
    if (static_cast<std::size_t>(status.st_size) > limit) {
      file.state = TextFile::State::kTooLarge;
      return file;
    }
    // Read to its end or one byte past the limit, whatever its size said.
    const std::optional<std::string> text = ReadUpTo(fd.get(), limit + 1);
    if (!text) return Unreadable(errno);
    if (text->size() > limit) {
      file.state = TextFile::State::kTooLarge;
      return file;
    }
    file.text = *text;
    file.state = TextFile::State::kRead;
    return file;
  }

  FolderLook LookAt(const std::string& folder, const CopyTest& is_copy,
                    WalkBudget& budget) override {
    FolderLook look;
    // The listed folder itself is followed if it is a link.
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) {
      // Something that cannot be reached is there all the same.
      if (errno == EACCES) look.state = FolderLook::State::kNotWritable;
      return look;
    }
    if (!S_ISDIR(status.st_mode)) {
      look.state = FolderLook::State::kNotAFolder;
      return look;
    }
    look.identity = IdentityOf(status);
    look.walked_before = !budget.folders_walked.insert(*look.identity).second;
    look.state = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0
                     ? FolderLook::State::kWritable
                     : FolderLook::State::kNotWritable;
    // One that may not be read (a drop box) cannot be walked, by Celestia
    // either.
    if (look.walked_before) return look;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return look;
    Walk(fd, folder, is_copy, 0, budget, look.copies);
    std::sort(look.copies.begin(), look.copies.end(), LoadedBefore);
    for (Copy& copy : look.copies) {
      const std::size_t slash = copy.path.rfind('/');
      copy.refusal = RefusalToWrite(copy.path.substr(0, slash), copy.path.substr(slash + 1));
    }
    return look;
  }

  std::string RefusalToWrite(const std::string& folder, std::string_view name) override {
    try {
      FindDestination(Join(folder, name));
    } catch (const Failure& refused) {
      return refused.what();
    }
    return {};
  }

  std::string ProgramCommand(std::string_view started_as) override {
    const std::size_t slash = started_as.rfind('/');
    if (slash == std::string_view::npos) return std::string(started_as);
    const std::string bare(started_as.substr(slash + 1));
    struct stat self, found;
    if (bare.empty() || stat(std::string(started_as).c_str(), &self) != 0) {
      return std::string(started_as);
    }
    const std::string search = Variable("PATH").value_or("");
    for (std::size_t at = 0; at <= search.size();) {
      std::size_t end = search.find(':', at);
      if (end == std::string::npos) end = search.size();
      const std::string folder = search.substr(at, end - at);
      // An empty entry is the current folder, which a bare name does not
      // stand for from anywhere else.
      if (!folder.empty()) {
        const std::string candidate = Join(folder, bare);
        if (stat(candidate.c_str(), &found) == 0 && access(candidate.c_str(), X_OK) == 0) {
          // The first the shell would find is the one the bare name runs.
          return IdentityOf(found) == IdentityOf(self) ? bare : std::string(started_as);
        }
      }
      at = end + 1;
    }
    return std::string(started_as);
  }

 private:
  static TextFile Unreadable(int error) {
    return Unreadable(SystemErrorText(static_cast<unsigned long>(error)));
  }
  static TextFile Unreadable(std::string reason) {
    TextFile file;
    file.state = TextFile::State::kUnreadable;
    file.reason = std::move(reason);
    return file;
  }

  // Up to `most` bytes from the start; nothing where a read fails.
  static std::optional<std::string> ReadUpTo(int fd, std::size_t most) {
    std::string text(most, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
  }

  static bool Spent(WalkBudget& budget, const std::string& path) {
    if (!budget.stopped_in.empty()) return true;
    --budget.entries_left;
    // The clock is read now and then, not at every entry.
    if (budget.entries_left <= 0 ||
        (budget.entries_left % 1024 == 0 && std::chrono::steady_clock::now() > budget.deadline)) {
      budget.stopped_in = path;
      return true;
    }
    return false;
  }

  // Every catalogue holding a copy in the folder open as `fd` (taken over
  // and closed here) and below it; a link to a folder is not entered, a
  // link to a file counts, as Celestia loads what it leads to.
  void Walk(int fd, const std::string& path, const CopyTest& is_copy, int depth, WalkBudget& budget,
            std::vector<Copy>& copies) {
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
      close(fd);
      return;
    }
    while (const dirent* entry = readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (Spent(budget, path)) break;
      // The entry's type where the folder tells it, so that only folders
      // and catalogues are looked at.
      const bool known = entry->d_type != DT_UNKNOWN;
      if (known && entry->d_type != DT_DIR && !IsCatalogueName(name)) continue;
      struct stat status;
      if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string below = Join(path, name);
      if (S_ISDIR(status.st_mode)) {
        if (depth + 1 >= kDeepestWalk) continue;
        const int inner = openat(dirfd(folder), entry->d_name,
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (inner >= 0) Walk(inner, below, is_copy, depth + 1, budget, copies);
        continue;
      }
      if (!IsCatalogueName(name)) continue;
      if (S_ISLNK(status.st_mode) && fstatat(dirfd(folder), entry->d_name, &status, 0) != 0) {
        continue;
      }
      // Only a regular file is opened, and only its head is read.
      if (!S_ISREG(status.st_mode)) continue;
      const Descriptor file(
          openat(dirfd(folder), entry->d_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      struct stat opened;
      if (!file.valid() || fstat(file.get(), &opened) != 0 ||
          IdentityOf(opened) != IdentityOf(status)) {
        continue;
      }
      const std::optional<std::string> head = ReadUpTo(file.get(), kCopyHead);
      if (head && is_copy(*head)) {
        const bool writable = faccessat(dirfd(folder), ".", W_OK | X_OK, AT_EACCESS) == 0;
        copies.push_back({below, IdentityOf(status), writable, {}});
      }
    }
    closedir(folder);
  }
};

}  // namespace

std::unique_ptr<CelestiaSurvey> SystemCelestiaSurvey() {
  return std::make_unique<PosixCelestiaSurvey>();
}

}  // namespace quenbrastile::platform
