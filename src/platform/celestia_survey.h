#pragma once

// What finding Celestia's add-on folders asks of the system: its
// environment, where Celestia may be installed, reading its configuration
// files, and looking at a folder. Nothing here writes.

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrastile::platform {

struct TextFile {
  enum class State { kRead, kMissing, kUnreadable, kTooLarge } state = State::kMissing;
  std::string text;    // when read
  std::string reason;  // the system's, when unreadable
};

// What tells two files apart whatever names lead to them: device and inode
// on POSIX systems, volume and file ID on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// A file Celestia would load that holds the catalogue.
struct Copy {
  std::string path;                 // as Celestia reaches it, below the listed folder
  FileIdentity identity;            // of the file it leads to
  bool in_writable_folder = false;  // the folder it is in, by this user
  // Why a run could not replace or remove it there (another user's link in
  // a shared folder, say); empty where it could.
  std::string refusal;
};

struct FolderLook {
  enum class State { kMissing, kNotAFolder, kWritable, kNotWritable } state = State::kMissing;
  std::optional<FileIdentity> identity;  // of a folder there
  bool walked_before = false;  // the same folder as one this walk looked into: copies left out
  // Celestia's catalogues in the folder and every folder below it that hold
  // the catalogue, in the order Celestia loads them: a folder that is a link
  // is followed where it is the one looked at, never below it.
  std::vector<Copy> copies;
};

// A walk for copies stops this deep; and one budget of entries and time
// covers every folder of a listing, so that no configuration can hold it up.
inline constexpr int kDeepestWalk = 64;
inline constexpr long kMostEntriesWalked = 200'000;
inline constexpr std::chrono::seconds kLongestWalk{5};

struct WalkBudget {
  long entries_left = kMostEntriesWalked;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kLongestWalk;
  std::string stopped_in;                 // the folder being walked when the budget ran out
  std::set<FileIdentity> folders_walked;  // each walked once, however often it is named
};

// The most of a catalogue's start that is read to tell whether it is this
// program's; a copy is never read whole.
inline constexpr std::size_t kCopyHead = 4096;

// Whether a file that starts with `head` (at most kCopyHead bytes) is a copy.
using CopyTest = std::function<bool(std::string_view head)>;

class CelestiaSurvey {
 public:
  virtual ~CelestiaSurvey() = default;
  virtual bool OnWindows() const = 0;
  virtual std::optional<std::string> Variable(std::string_view name) = 0;
  // Where Celestia's data folder may be, in the order it is looked for: the
  // first that holds celestia.cfg is the one.
  virtual std::vector<std::string> DataFolders() = 0;
  // Whether `folder` lies inside a package manager's installation (a
  // Flatpak's), which its next update replaces.
  virtual bool InsideAnInstallation(std::string_view folder) const = 0;
  // The user's home folder as Celestia takes it, "" where there is none.
  virtual std::string Home() = 0;
  // `name` within `folder`, with the system's separator.
  virtual std::string Join(std::string_view folder, std::string_view name) const = 0;
  // The whole file, unless it is larger than `limit` bytes or not a
  // regular file: one that is not is never opened, and the file opened is
  // checked to be the one looked at.
  virtual TextFile ReadTextFile(const std::string& path, std::size_t limit) = 0;
  // The folder's state and its copies, walked within `budget`.
  virtual FolderLook LookAt(const std::string& folder, const CopyTest& is_copy,
                            WalkBudget& budget) = 0;
  // Why a run could not write `name` in `folder` (the rule for links and
  // other users' files in shared folders), empty where it could.
  virtual std::string RefusalToWrite(const std::string& folder, std::string_view name) = 0;
  // How the user starts this program again from the shell, given the name
  // it was started by: its bare name where the search path finds this very
  // program by it, else the path it was started by.
  virtual std::string ProgramCommand(std::string_view started_as) = 0;
};

// The system's own.
std::unique_ptr<CelestiaSurvey> SystemCelestiaSurvey();

}  // namespace quenbrastile::platform
