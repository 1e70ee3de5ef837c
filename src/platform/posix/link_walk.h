#pragma once

// Finding the file a name stands for, one component at a time, with every
// link on the way judged where it stands (the contract is file_system.h's).

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quenbrastile::platform {

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close();
  // Gives the descriptor up to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// "" for a bare name: the current folder.
std::string DirectoryOf(const std::string& path);

// Where a name leads, past every link: the folder it ends in, kept open
// (O_PATH: searched, not read, so a write-only folder serves), and the name
// within it.
struct Destination {
  Descriptor directory;
  std::string name;                  // within `directory`
  std::string shown;                 // the path as the user would write it, for messages
  std::optional<struct stat> found;  // the regular file there now, if any
};

// Follows `name` from the current folder, taken as it is, to the file to
// replace. Fails (throws Failure) at a link that another user planted in a
// shared folder, at another user's file planted in one, at a folder or a
// special file, and at a loop.
Destination FindDestination(std::string_view name);

// What stands at `name` in the folder open as `directory`, where the walk
// found nothing and something appeared since, judged as the walk would have
// judged it at the start: the regular file there, where it may be replaced.
// Fails (throws Failure, naming `shown`) at another user's file in a shared
// folder, at a link (which would have led elsewhere), a folder or a special
// file.
struct stat JudgeWhatAppeared(int directory, const std::string& name, const std::string& shown);

// The folder `path` names, from the current folder or from "/", walked as
// the folders on a name's way are: each component looked up from the one
// before, every link and folder judged where it stands. Fails (throws
// Failure, naming the folder as given) where one is missing or no folder,
// and at a link or folder that another user planted in a shared folder,
// naming it and its owner.
Descriptor ReachFolder(std::string_view path);

// Whether `entry`, found in the folder open as `folder`, is another user's
// in a shared folder, whose owner is someone else too: hers to aim or swap,
// so it decides nothing about the run. True where the folder cannot be
// looked at.
bool PlacedByAnother(int folder, const struct stat& entry);

// The same from the folder open as `start` (AT_FDCWD for the current one),
// taken as it is, whose path as the user would write it is `start_shown`
// ("" for the current folder).
Destination FindDestination(int start, std::string_view start_shown, std::string_view name);

}  // namespace quenbrastile::platform
