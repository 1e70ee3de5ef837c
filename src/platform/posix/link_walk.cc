#include "platform/posix/link_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/failure.h"
#include "platform/replacement.h"

namespace quenbrastile::platform {

void Descriptor::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

int Descriptor::CloseChecked() {
  if (fd_ < 0) return 0;
  return close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || name.front() == '/') return name;
  if (directory == "/") return "/" + name;
  return directory + "/" + name;
}

// A folder such as /tmp: sticky, and writable by everyone.
bool Shared(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The walk of one name. A link is opened where it stands (O_PATH |
// O_NOFOLLOW), and its owner and target read from that descriptor; the
// folder it leads to is opened from the folder it stands in. Nothing is
// resolved by the kernel past one component, so no link escapes a look.
class LinkWalk {
 public:
  explicit LinkWalk(std::string_view name) : name_(name) {}

  Destination Run() {
    Descriptor looked;  // what `look` found, for `follow` to read
    struct stat status {};
    std::optional<struct stat> found;
    Step at = FollowLinks(
        StepTo(AT_FDCWD, name_, ""), name_,
        [&](const Step& step) {
          looked = Descriptor(
              openat(step.directory.get(), step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
          if (!looked.valid()) {
            if (errno == ENOENT) return PathKind::kNothing;
            FailWithSystemError("cannot replace " + step.shown, errno);
          }
          if (fstat(looked.get(), &status) != 0) {
            FailWithSystemError("cannot replace " + step.shown, errno);
          }
          if (S_ISLNK(status.st_mode)) return PathKind::kLink;
          if (S_ISDIR(status.st_mode)) return PathKind::kDirectory;
          if (!S_ISREG(status.st_mode)) return PathKind::kSpecial;
          found = status;
          return PathKind::kFile;
        },
        [&](const Step& link) {
          Judge(link.directory.get(), status, link.shown);
          CountHop();
          return StepTo(link.directory.get(), ReadLink(looked.get(), link.shown),
                        DirectoryOf(link.shown));
        },
        [](const Step& step) { return step.shown; });
    if (found) RefuseAPlantedFile(at, *found);
    return {std::move(at.directory), std::move(at.name), std::move(at.shown), found};
  }

 private:
  struct Step {
    Descriptor directory;
    std::string name;   // within `directory`
    std::string shown;  // the path as the user would write it, for messages
  };

  // `path` taken from the folder open as `from`, whose own path as the user
  // would write it is `from_shown`: its folder opened, its last part named.
  Step StepTo(int from, const std::string& path, const std::string& from_shown) {
    std::string shown = JoinPath(from_shown, path);
    std::string name = path.substr(path.rfind('/') + 1);
    // A path that ends at a folder ("..", "addons/") is what stands there.
    const bool ends_at_a_folder = name.empty() || name == "." || name == "..";
    Descriptor folder =
        OpenFolder(from, ends_at_a_folder ? path : DirectoryOf(path), from_shown, shown);
    return {std::move(folder), ends_at_a_folder ? std::string(".") : std::move(name),
            std::move(shown)};
  }

  // Opens the folder `path` names from `from`, one component at a time.
  // `shown` is the whole target, which the messages name.
  Descriptor OpenFolder(int from, const std::string& path, const std::string& from_shown,
                        const std::string& shown) {
    const bool absolute = !path.empty() && path.front() == '/';
    Descriptor current(openat(from, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) FailToReach(shown, errno);
    for (std::size_t start = 0; start < path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const std::string component = path.substr(start, end - start);
      const std::string walked = path.substr(0, end);
      start = end + 1;
      if (component.empty() || component == ".") continue;
      Descriptor next(openat(current.get(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat status;
      if (!next.valid() || fstat(next.get(), &status) != 0) FailToReach(shown, errno);
      if (S_ISDIR(status.st_mode)) {
        current = std::move(next);
        continue;
      }
      if (!S_ISLNK(status.st_mode)) FailToReach(shown, ENOTDIR);
      // A link that stands for a folder is judged where it stands, as the
      // last one is.
      const std::string link_shown = JoinPath(from_shown, walked);
      Judge(current.get(), status, link_shown);
      CountHop();
      current = OpenFolder(current.get(), ReadLink(next.get(), link_shown), DirectoryOf(link_shown),
                           shown);
    }
    return current;
  }

  [[noreturn]] static void FailToReach(const std::string& shown, int error) {
    FailWithSystemError(CannotCreateMessage(DirectoryOf(shown), shown),
                        static_cast<unsigned long>(error));
  }

  void CountHop() {
    if (++hops_ > kMostLinkHops) {
      Fail("cannot replace " + name_, "Too many levels of symbolic links");
    }
  }

  // The target of the link open as `link`.
  static std::string ReadLink(int link, const std::string& shown) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(link, "", target.data(), target.size());
    if (length < 0) FailWithSystemError("cannot replace " + shown, errno);
    if (length == 0) FailWithSystemError("cannot replace " + shown, ENOENT);
    target.resize(static_cast<std::size_t>(length));
    return target;
  }

  // The kernel's guard for shared folders (fs.protected_symlinks), kept
  // whether or not the kernel has it on: in a sticky folder that others may
  // write, such as /tmp, a link is followed only if it is the runner's own
  // or the folder owner's, since anyone could have put it there to redirect
  // the catalogue onto a file of the runner's.
  static void Judge(int folder_fd, const struct stat& link, const std::string& shown) {
    struct stat folder;
    if (fstat(folder_fd, &folder) != 0) FailWithSystemError("cannot replace " + shown, errno);
    if (Shared(folder) && link.st_uid != geteuid() && link.st_uid != folder.st_uid) {
      Fail("cannot replace " + shown,
           "a link in a shared folder that is neither yours nor the folder owner's; not followed");
    }
  }

  // The kernel's guard for files in shared folders (fs.protected_regular at
  // 1), kept likewise: a file another user left there is hers to swap or
  // watch, so the catalogue does not take its place.
  static void RefuseAPlantedFile(const Step& at, const struct stat& file) {
    struct stat folder;
    if (fstat(at.directory.get(), &folder) != 0) {
      FailWithSystemError("cannot replace " + at.shown, errno);
    }
    if (Shared(folder) && file.st_uid != geteuid() && file.st_uid != folder.st_uid) {
      Fail("cannot replace " + at.shown,
           "a file in a shared folder that is neither yours nor the folder owner's; not replaced");
    }
  }

  const std::string name_;
  int hops_ = 0;  // links followed, wherever they stood
};

}  // namespace

Destination FindDestination(std::string_view name) { return LinkWalk(name).Run(); }

}  // namespace quenbrastile::platform
