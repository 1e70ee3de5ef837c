// Bytes in, read as a Celestia configuration file and each add-on entry
// expanded on both systems' rules: nothing may crash or hang, and the
// entries read must come back the same from a file that names them again.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "add_on_folder.h"
#include "celestia_configuration.h"

namespace {

using quenbrastile::AddOnFolder;
using quenbrastile::ConfigurationRead;
using quenbrastile::EntryHabits;
using quenbrastile::ReadConfiguration;

// The entries written back as Celestia's own file would name them.
std::string Written(const std::vector<std::string>& entries) {
  std::string text = "Configuration\n{\n  ExtrasDirectories [";
  for (const std::string& entry : entries) {
    text += " \"";
    for (const char c : entry) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + " ]\n}\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ConfigurationRead read = ReadConfiguration(text);
  if (read.dropped != !read.problem.empty() || (read.dropped && read.problem_line < 1)) {
    std::abort();  // a dropped file names its line and what is wrong, a kept one nothing
  }
  if (read.dropped && !read.extras_directories.empty()) std::abort();
  if (ReadConfiguration(Written(read.extras_directories)).extras_directories !=
      read.extras_directories) {
    std::abort();
  }
  const auto variable = [](std::string_view name) -> std::optional<std::string> {
    if (name == "UNSET") return std::nullopt;
    return "/v/" + std::string(name);
  };
  for (const std::string& entry : read.extras_directories) {
    for (const EntryHabits habits : {EntryHabits::kPosix, EntryHabits::kWindows}) {
      if (AddOnFolder(entry, "/data", variable, habits).empty()) std::abort();
    }
  }
  return 0;
}
