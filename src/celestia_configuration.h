#pragma once

// Celestia's configuration files, as Celestia reads them: one
// `Configuration { Key value ... }` block, strings in double quotes, arrays
// in brackets, `#` to the end of a line a comment. Only the add-on folders
// are taken from it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrastile {

// The largest configuration file read: Celestia's own is a few kilobytes,
// and a bigger one is a mistake or an attack, not a configuration.
inline constexpr std::size_t kLongestConfiguration = 1 << 20;

// What one file gives: its `ExtrasDirectories` and `SkipExtras` entries as
// written, in order, or, where Celestia would drop the file whole, the line and what is
// wrong there.
struct ConfigurationRead {
  std::vector<std::string> extras_directories;
  std::vector<std::string> skip_extras;  // `SkipExtras`: files Celestia does not load
  bool dropped = false;
  int problem_line = 0;  // 1 for the first line
  std::string problem;   // empty when there is none
};

// Reads one file's text. A file Celestia would refuse ("Bad configuration
// file") is dropped; an `ExtrasDirectories` array ends at its first value
// that is not a string, the entries before it kept; a key given twice keeps
// its first value, as Celestia's table of keys does.
ConfigurationRead ReadConfiguration(std::string_view text);

}  // namespace quenbrastile
