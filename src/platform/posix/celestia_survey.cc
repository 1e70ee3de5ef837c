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
constexpr std::string_view kFlatpakData =
    "space.celestia.Celestia/current/active/files/share/celestia";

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
    const std::string home = Home();
    if (!home.empty())
      folders.push_back(Join(home, ".local/share/flatpak/app/" + std::string(kFlatpakData)));
    folders.push_back("/var/lib/flatpak/app/" + std::string(kFlatpakData));
    return folders;
  }

  // $HOME as a shell's `~` has it, else the password database's.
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
    // Not blocking, so that a pipe planted at the name cannot hold the open.
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ENOENT) return file;
      return Unreadable(errno);
    }
    struct stat status;
    if (fstat(fd.get(), &status) != 0) return Unreadable(errno);
    if (S_ISDIR(status.st_mode)) return Unreadable(EISDIR);
    if (!S_ISREG(status.st_mode)) {
      file.state = TextFile::State::kUnreadable;
      file.reason = "not a regular file";
      return file;
    }
    if (static_cast<std::size_t>(status.st_size) > limit) {
      file.state = TextFile::State::kTooLarge;
      return file;
    }
    // Read to its end or one byte past the limit, whatever its size said.
    file.text.resize(limit + 1);
    std::size_t got = 0;
    while (got < file.text.size()) {
      const ssize_t n = read(fd.get(), file.text.data() + got, file.text.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Unreadable(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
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

  FolderLook LookAt(const std::string& folder, std::string_view file_name) override {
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
    look.state = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0
                     ? FolderLook::State::kWritable
                     : FolderLook::State::kNotWritable;
    // One that may not be read (a drop box) cannot be walked, by Celestia
    // either.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return look;
    long entries = 0;
    Walk(fd, folder, file_name, 0, entries, look.copies);
    std::sort(look.copies.begin(), look.copies.end());
    return look;
  }

 private:
  static TextFile Unreadable(int error) {
    TextFile file;
    file.state = TextFile::State::kUnreadable;
    file.reason = SystemErrorText(static_cast<unsigned long>(error));
    return file;
  }

  // Every file called `file_name` in the folder open as `fd` (taken over
  // and closed here) and below it; a link to a folder is not entered, a
  // link to a file counts, as Celestia loads what it leads to.
  void Walk(int fd, const std::string& path, std::string_view file_name, int depth, long& entries,
            std::vector<std::string>& copies) {
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
      close(fd);
      return;
    }
    while (const dirent* entry = readdir(folder)) {
      if (++entries > kMostEntriesWalked) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat status;
      if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string below = Join(path, name);
      if (S_ISDIR(status.st_mode)) {
        if (depth + 1 >= kDeepestWalk) continue;
        const int inner = openat(dirfd(folder), entry->d_name,
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (inner >= 0) Walk(inner, below, file_name, depth + 1, entries, copies);
        continue;
      }
      if (name != file_name) continue;
      if (S_ISLNK(status.st_mode) && fstatat(dirfd(folder), entry->d_name, &status, 0) != 0) {
        continue;
      }
      if (S_ISREG(status.st_mode)) copies.push_back(below);
    }
    closedir(folder);
  }
};

}  // namespace

std::unique_ptr<CelestiaSurvey> SystemCelestiaSurvey() {
  return std::make_unique<PosixCelestiaSurvey>();
}

}  // namespace quenbrastile::platform
