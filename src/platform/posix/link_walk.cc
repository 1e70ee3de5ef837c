#include "platform/posix/link_walk.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/failure.h"
#include "platform/posix/linux.h"
#include "platform/replacement.h"

namespace quenbrastile::platform {

void Descriptor::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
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

// A folder such as /tmp, or a team's sticky folder: sticky, and writable by
// others than its owner, by everyone or by a group.
bool Shared(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

// What a status, taken without following a link, says stands there.
PathKind KindOf(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return PathKind::kLink;
  if (S_ISDIR(status.st_mode)) return PathKind::kDirectory;
  if (!S_ISREG(status.st_mode)) return PathKind::kSpecial;
  return PathKind::kFile;
}

// Whether `entry`, found in `folder`, may steer the run: in a shared folder
// only the runner's and the folder owner's may, since anyone else could
// have put it there.
bool Trusted(const struct stat& folder, const struct stat& entry) {
  return !Shared(folder) || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

constexpr const char* kPlantedFile =
    "a file in a shared folder that is neither yours nor the folder owner's; not replaced";
constexpr const char* kPlantedLink =
    "a link in a shared folder that is neither yours nor the folder owner's; not followed";

// Whose an entry is, for a refusal that names it: the user's name, else
// the number.
std::string OwnerOf(const struct stat& entry) {
  std::string buffer(4096, '\0');
  passwd user{};
  passwd* found = nullptr;
  if (getpwuid_r(entry.st_uid, &user, buffer.data(), buffer.size(), &found) == 0 && found) {
    return "user " + std::string(found->pw_name);
  }
  return "user " + std::to_string(entry.st_uid);
}

// The kernel's guards for shared folders (fs.protected_symlinks, and
// fs.protected_regular at 2), kept whether or not the kernel has them on
// and stretched to folders: a link, a file or a folder that another user
// put in a sticky folder others may write is hers to aim or swap, so it
// decides nothing about where the catalogue goes. Walking to the folder a
// run writes in (`asked`, as the user named it), the refusal names that
// folder, the component and its owner; walking a name, the component.
void RefuseAPlanted(int folder_fd, const struct stat& entry, const std::string& shown,
                    const char* what, const std::optional<std::string>& asked = std::nullopt) {
  struct stat folder;
  if (fstat(folder_fd, &folder) != 0) FailWithSystemError("cannot replace " + shown, errno);
  if (Trusted(folder, entry)) return;
  if (!asked) Fail("cannot replace " + shown, what);
  Fail("cannot write in " + FolderName(*asked), shown + ", " + OwnerOf(entry) + "'s, is " + what);
}

// The walk of one name. A link is opened where it stands (O_PATH |
// O_NOFOLLOW), and its owner and target read from that descriptor; the
// folder it leads to is opened from the folder it stands in. Nothing is
// resolved by the kernel past one component, so no link escapes a look.
class LinkWalk {
 public:
  LinkWalk(int start, std::string_view start_shown, std::string_view name)
      : start_(start),
        start_shown_(start_shown),
        name_(JoinPath(start_shown_, std::string(name))),
        path_(name) {}

  // The folder `path_` names, as the folders on a name's way are walked;
  // every failure names it as the user gave it.
  Descriptor Folder() {
    asked_ = path_;
    return OpenFolder(start_, path_, start_shown_, path_);
  }

  Destination Run() {
    Descriptor looked;  // what `look` found, for `follow` to read
    struct stat status {};
    std::optional<struct stat> found;
    Step at = FollowLinks(
        StepTo(start_, path_, start_shown_), name_,
        [&](const Step& step) {
          looked = Descriptor(openat(step.directory.get(), step.name.c_str(),
                                     kWhereItStands | O_NOFOLLOW | O_CLOEXEC));
          if (!looked.valid()) {
            if (errno == ENOENT) return PathKind::kNothing;
            FailWithSystemError("cannot replace " + step.shown, errno);
          }
          if (fstat(looked.get(), &status) != 0) {
            FailWithSystemError("cannot replace " + step.shown, errno);
          }
          const PathKind kind = KindOf(status);
          if (kind == PathKind::kFile) found = status;
          return kind;
        },
        [&](const Step& link) {
          RefuseAPlanted(link.directory.get(), status, link.shown, kPlantedLink);
          CountHop();
          return StepTo(link.directory.get(), ReadLink(looked.get(), link.shown),
                        DirectoryOf(link.shown));
        },
        [](const Step& step) { return step.shown; });
    if (found) {
      RefuseAPlanted(at.directory.get(), *found, at.shown, kPlantedFile);
    }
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
    Descriptor current(
        openat(from, absolute ? "/" : ".", kWhereItStands | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) FailToReach(shown, errno);
    for (std::size_t start = 0; start < path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const std::string component = path.substr(start, end - start);
      const std::string walked = path.substr(0, end);
      start = end + 1;
      if (component.empty() || component == ".") continue;
      Descriptor next(
          openat(current.get(), component.c_str(), kWhereItStands | O_NOFOLLOW | O_CLOEXEC));
      struct stat status;
      if (!next.valid() || fstat(next.get(), &status) != 0) FailToReach(shown, errno);
      if (S_ISDIR(status.st_mode)) {
        // ".." leads back up, to a folder that holds this one, not into
        // anything planted here.
        if (component != "..") {
          RefuseAPlanted(current.get(), status, JoinPath(from_shown, walked),
                         "a folder in a shared folder that is neither yours nor the folder "
                         "owner's; not entered",
                         asked_);
        }
        current = std::move(next);
        continue;
      }
      if (!S_ISLNK(status.st_mode)) FailToReach(shown, ENOTDIR);
      // A link that stands for a folder is judged where it stands, as the
      // last one is.
      const std::string link_shown = JoinPath(from_shown, walked);
      RefuseAPlanted(current.get(), status, link_shown, kPlantedLink, asked_);
      CountHop();
      current = OpenFolder(current.get(), ReadLink(next.get(), link_shown), DirectoryOf(link_shown),
                           shown);
    }
    return current;
  }

  [[noreturn]] void FailToReach(const std::string& shown, int error) const {
    if (asked_) FailWithSystemError("cannot write in " + FolderName(*asked_), error);
    FailWithSystemError(CannotCreateMessage(DirectoryOf(shown), shown),
                        static_cast<unsigned long>(error));
  }

  // What a failure on the way to `shown` says failed.
  std::string CannotReplace(const std::string& shown) const {
    return asked_ ? "cannot write in " + FolderName(*asked_) : "cannot replace " + shown;
  }

  void CountHop() {
    if (++hops_ > kMostLinkHops) Fail(CannotReplace(name_), "Too many levels of symbolic links");
  }

  // The target of the link open as `link`.
  std::string ReadLink(int link, const std::string& shown) const {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ReadLinkOf(link, target.data(), target.size());
    if (length < 0) FailWithSystemError(CannotReplace(shown), errno);
    if (length == 0) FailWithSystemError(CannotReplace(shown), ENOENT);
    target.resize(static_cast<std::size_t>(length));
    return target;
  }

  const int start_;
  const std::string start_shown_;
  const std::string name_;            // as messages show it
  const std::string path_;            // from `start_`
  int hops_ = 0;                      // links followed, wherever they stood
  std::optional<std::string> asked_;  // the folder walked to, where that is the walk
};

}  // namespace

Destination FindDestination(std::string_view name) { return FindDestination(AT_FDCWD, "", name); }

Destination FindDestination(int start, std::string_view start_shown, std::string_view name) {
  return LinkWalk(start, start_shown, name).Run();
}

bool PlacedByAnother(int folder_fd, const struct stat& entry) {
  struct stat folder;
  return fstat(folder_fd, &folder) != 0 || !Trusted(folder, entry);
}

Descriptor ReachFolder(std::string_view path) { return LinkWalk(AT_FDCWD, "", path).Folder(); }

struct stat JudgeWhatAppeared(int directory, const std::string& name, const std::string& shown) {
  struct stat appeared;
  if (fstatat(directory, name.c_str(), &appeared, AT_SYMLINK_NOFOLLOW) != 0) {
    FailWithSystemError("cannot replace " + shown, errno);
  }
  const PathKind kind = KindOf(appeared);
  if (kind == PathKind::kLink) {
    Fail("cannot replace " + shown,
         "a link was put at the name while the catalogue was written; not followed");
  }
  if (kind != PathKind::kFile) FailAsNoFile(kind, shown);
  RefuseAPlanted(directory, appeared, shown, kPlantedFile);
  return appeared;
}

}  // namespace quenbrastile::platform
