#include "add_on_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quenbrastile {
namespace {

std::string Posix(const std::string& entry, const std::string& data_folder) {
  static const std::map<std::string, std::string, std::less<>> kEnvironment{
      {"HOME", "/home/ada"},
      {"ADDONS", "/srv/addons"},
      {"SPACED", "two words"},
      {"EMPTY", ""},
  };
  const VariableLookup lookup = [](std::string_view name) -> std::optional<std::string> {
    const auto found = kEnvironment.find(name);
    if (found == kEnvironment.end()) return std::nullopt;
    return found->second;
  };
  return AddOnFolder(entry, data_folder, lookup, EntryHabits::kPosix);
}

// As a shell would take the entry as one word, without running anything;
// where it is not one word it is kept as written, from the data folder.
TEST(AddOnFolder, ExpandsAPosixEntryAsOneWordWithoutCommands) {
  const struct {
    std::string entry;
    std::string folder;
    std::string data_folder = "/usr/share/celestia";
  } cases[] = {
      {"extras", "/usr/share/celestia/extras"},
      {"extras", "/usr/share/celestia/extras", "/usr/share/celestia/"},
      {"/opt/extras", "/opt/extras"},
      {"~", "/home/ada"},
      {"~/.celestia/extras", "/home/ada/.celestia/extras"},
      {"a~b", "/usr/share/celestia/a~b"},
      {"~addons", "/usr/share/celestia/~addons"},
      {"$HOME/x", "/home/ada/x"},
      {"${ADDONS}/ring", "/srv/addons/ring"},
      {"$ADDONS$EMPTY", "/srv/addons"},
      {"$UNSET/extras", "/extras"},
      {"pre${UNSET}post", "/usr/share/celestia/prepost"},
      {"\\$HOME", "/usr/share/celestia/$HOME"},
      {"back\\slash", "/usr/share/celestia/backslash"},
      {"'$HOME'", "/usr/share/celestia/$HOME"},
      {"\"$SPACED\"", "/usr/share/celestia/two words"},
      {"cost$", "/usr/share/celestia/cost$"},
      // Kept as written: not one word, or a command.
      {"two words", "/usr/share/celestia/two words"},
      {"$SPACED", "/usr/share/celestia/$SPACED"},
      {"$(touch /tmp/owned)", "/usr/share/celestia/$(touch /tmp/owned)"},
      {"`touch /tmp/owned`", "/usr/share/celestia/`touch /tmp/owned`"},
      {"a;b", "/usr/share/celestia/a;b"},
      {"a|b", "/usr/share/celestia/a|b"},
      {"x>y", "/usr/share/celestia/x>y"},
      {"{a,b}", "/usr/share/celestia/{a,b}"},
      {"${HOME:-/x}", "/usr/share/celestia/${HOME:-/x}"},
      {"'unclosed", "/usr/share/celestia/'unclosed"},
      {"$UNSET", "/usr/share/celestia/$UNSET"},
      {"/abs/$(id)", "/abs/$(id)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(Posix(c.entry, c.data_folder), c.folder);
  }
}

TEST(AddOnFolder, ExpandsOnlyALeadingTildeOnWindows) {
  const VariableLookup lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "USERPROFILE") return "C:\\Users\\Ada";
    return "never";
  };
  const struct {
    std::string entry;
    std::string folder;
  } cases[] = {
      {"extras", "C:\\Celestia\\extras"},    {"~\\addons", "C:\\Users\\Ada\\addons"},
      {"~/addons", "C:\\Users\\Ada/addons"}, {"$HOME\\x", "C:\\Celestia\\$HOME\\x"},
      {"D:\\extras", "D:\\extras"},          {"\\\\server\\share", "\\\\server\\share"},
      {"~addons", "C:\\Celestia\\~addons"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(AddOnFolder(c.entry, "C:\\Celestia", lookup, EntryHabits::kWindows), c.folder);
  }
}

}  // namespace
}  // namespace quenbrastile
