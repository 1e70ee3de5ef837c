#pragma once

// What finding Celestia's add-on folders asks of the system: its
// environment, where Celestia may be installed, reading its configuration
// files, and looking at a folder. Nothing here writes.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrastile::platform {

struct TextFile {
  enum class State { kRead, kMissing, kUnreadable, kTooLarge } state = State::kMissing;
  std::string text;    // when read
  std::string reason;  // the system's, when unreadable
};

struct FolderLook {
  enum class State { kMissing, kNotAFolder, kWritable, kNotWritable } state = State::kMissing;
  // The files of the name looked for in the folder and every folder below
  // it, as Celestia walks them: a folder that is a link is followed where it
  // is the one looked at, never below it.
  std::vector<std::string> copies;
};

// A walk for copies stops this deep and after this many entries, so that a
// hostile tree cannot hold the listing up.
inline constexpr int kDeepestWalk = 64;
inline constexpr long kMostEntriesWalked = 1'000'000;

class CelestiaSurvey {
 public:
  virtual ~CelestiaSurvey() = default;
  virtual bool OnWindows() const = 0;
  virtual std::optional<std::string> Variable(std::string_view name) = 0;
  // Where Celestia's data folder may be, in the order it is looked for: the
  // first that holds celestia.cfg is the one.
  virtual std::vector<std::string> DataFolders() = 0;
  // The user's home folder, "" where there is none.
  virtual std::string Home() = 0;
  // `name` within `folder`, with the system's separator.
  virtual std::string Join(std::string_view folder, std::string_view name) const = 0;
  // The whole file, unless it is larger than `limit` bytes or not a
  // regular file (a pipe or a device is never opened to wait on it).
  virtual TextFile ReadTextFile(const std::string& path, std::size_t limit) = 0;
  virtual FolderLook LookAt(const std::string& folder, std::string_view file_name) = 0;
};

// The system's own.
std::unique_ptr<CelestiaSurvey> SystemCelestiaSurvey();

}  // namespace quenbrastile::platform
