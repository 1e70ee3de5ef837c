#include "closing_line.h"

#include <string>

namespace quenbrastile {

std::string ClosingLine(std::int32_t count, std::string_view full_path,
                        platform::TextCharacters characters) {
  const std::string written = " written to " + platform::ShownText(full_path, characters);
  // An empty catalogue replaces a ring that may be showing now: that it
  // takes the ring away is said, not left to be found in Celestia.
  if (count <= 0) {
    return "0 bodies" + written +
           "; the catalogue holds no bodies, so Celestia shows no ring once restarted.\n";
  }
  if (count == 1) return "1 body" + written + "; restart Celestia to see it.\n";
  return std::to_string(count) + " bodies" + written + "; restart Celestia to see them.\n";
}

}  // namespace quenbrastile
