// --where and -C on Windows: Celestia found through the installer's
// uninstall entry in the registry, or in one of the usual install folders,
// with the home folder and the install folders made in the test's own
// folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/windows/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kEntry =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Celestia_is1";

// An environment variable set for the test's runs, and put back after.
class Variable {
 public:
  Variable(const wchar_t* name, const fs::path& value) : name_(name) {
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(name, old, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(name, value.wstring().c_str());
  }
  ~Variable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// The state the listing gives `folder`, "" where it lists no such folder.
std::string StateOf(const std::string& listing, const std::string& folder) {
  const std::size_t at = listing.find("\n  " + folder + "  ");
  if (at == std::string::npos) return "";
  const std::size_t state = listing.find_first_not_of(' ', at + 3 + folder.size());
  return listing.substr(state, listing.find('\n', state) - state);
}

// The program as the harness starts it, by its full path, which the
// commands a listing offers name, quoted.
std::string ProgramCommand() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // Appended one part at a time: gcc 12 takes the prepending operator+ for
  // an overlapping copy, and warns (-Wrestrict).
  std::string command = "\"";
  command += fs::path(path).parent_path().string();
  command += "\\quenbrastile.exe\"";
  return command;
}

class WhereOnWindows : public EndToEndTest {
 protected:
  // A Celestia install in `folder`: its celestia.cfg naming `extras`, and
  // that folder.
  static void Install(const fs::path& folder) {
    fs::create_directories(folder / "extras");
    WriteWholeFile(folder / "celestia.cfg",
                   "Configuration\r\n{\r\n  ExtrasDirectories [ \"extras\" \"~/mine\" ]\r\n}\r\n");
  }

  std::string Where() const {
    const Outcome outcome = RunProgram(dir_.path(), Launch{.arguments = {"--where"}});
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Written as Windows' text files are, every line ending in CR LF; read
    // back with plain line ends.
    std::string text;
    for (std::size_t at = 0; at < outcome.out.size(); ++at) {
      if (outcome.out[at] == '\n') {
        EXPECT_TRUE(at > 0 && outcome.out[at - 1] == '\r')
            << "a line without its CR: " << outcome.out;
      } else if (outcome.out[at] == '\r') {
        continue;
      }
      text += outcome.out[at];
    }
    return text;
  }

  std::string In(const char* name) const { return (dir_ / name).string(); }

  const Variable home_{L"USERPROFILE", dir_ / "home"};
  const Variable local_{L"LOCALAPPDATA", dir_ / "local"};
  const Variable x86_{L"ProgramFiles(x86)", dir_ / "x86"};
};

// Celestia's install folders, as the program looks for them in turn. The
// registry and Program Files are the machine's, seen by every test running
// beside this one, so every step that touches them is taken here, in
// order, and undone before the test ends: none found; the folder for all
// users, and the 32-bit programs' folder after it; the user's own before
// them, with a copy below its add-on folder; and the folder the installer's
// entry in the registry names before all.
TEST_F(WhereOnWindows, FindsCelestiaWhereItsInstallerPutIt) {
  wchar_t programs[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ProgramFiles", programs, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  const fs::path for_all = fs::path(std::wstring(programs, length)) / "Celestia";
  if (fs::exists(for_all)) GTEST_SKIP() << "Celestia is installed for all users here";
  HKEY entry;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kEntry, 0, KEY_READ, &entry) == ERROR_SUCCESS) {
    RegCloseKey(entry);
    GTEST_SKIP() << "Celestia is installed for this user";
  }

  const std::string none = Where();
  EXPECT_NE(none.find("No Celestia was found: none of these folders holds celestia.cfg:\n"),
            std::string::npos)
      << none;
  EXPECT_NE(none.find("\n  " + In("local") + "\\Celestia\n  " + for_all.string() + "\n  " +
                      In("x86") + "\\Celestia\n"),
            std::string::npos)
      << none;

  Install(dir_ / "x86" / "Celestia");
  const std::string x86_listing = Where();
  Install(for_all);
  const std::string for_all_listing = Where();
  const fs::path own = dir_ / "local" / "Celestia";
  Install(own);
  fs::create_directories(own / "extras" / "ring" / "old");
  WriteWholeFile(own / "extras" / "ring" / "old" / "Quenbrastile.ssc",
                 "\"ring-asteroid 1\" \"Sol/Venus\"\r\n{\r\n}\r\n");
  const std::string own_listing = Where();

  Install(dir_ / "installed");
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kEntry, 0, nullptr, 0, KEY_WRITE, nullptr, &entry,
                            nullptr),
            ERROR_SUCCESS);
  const std::wstring name = L"Celestia 1.7.0";
  const std::wstring location = (dir_ / "installed").wstring() + L"\\";
  RegSetValueExW(entry, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                 static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  RegSetValueExW(entry, L"InstallLocation", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(location.c_str()),
                 static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(entry);
  const std::string registry_listing = Where();
  RegDeleteKeyW(HKEY_CURRENT_USER, kEntry);
  std::error_code ignored;
  fs::remove_all(for_all, ignored);

  EXPECT_EQ(StateOf(x86_listing, In("x86") + "\\Celestia\\extras"), "exists, writable")
      << x86_listing;
  EXPECT_EQ(StateOf(for_all_listing, for_all.string() + "\\extras"), "exists, writable")
      << for_all_listing;
  EXPECT_NE(for_all_listing.find("\n  " + In("x86") + "\\Celestia\n"), std::string::npos)
      << "the other install is not named: " << for_all_listing;

  const std::string extras = In("local") + "\\Celestia\\extras";
  EXPECT_EQ(StateOf(own_listing, extras), "exists, writable; holds a copy") << own_listing;
  EXPECT_EQ(StateOf(own_listing, for_all.string() + "\\extras"), "") << own_listing;
  EXPECT_NE(own_listing.find("Celestia would show the ring once, from:\n  " + extras +
                             "\\ring\\old\\Quenbrastile.ssc\n"),
            std::string::npos)
      << own_listing;
  EXPECT_NE(own_listing.find("\n  " + ProgramCommand() + " -C \"" + extras + "\\ring\\old\"\n"),
            std::string::npos)
      << own_listing;

  const std::string installed = In("installed"), home = In("home");
  // The states in one column, two blanks past the longer folder.
  const std::string blanks(
      std::string_view("installed\\extras").size() - std::string_view("home/mine").size() + 2, ' ');
  EXPECT_EQ(registry_listing,
            "Celestia is in more than one folder; this listing follows the first, " + installed +
                ", and leaves out:\n  " + In("local") + "\\Celestia\n  " + for_all.string() +
                "\n  " + In("x86") +
                "\\Celestia\n"
                "Celestia reads add-ons from these folders, in this order:\n"
                "  " +
                installed +
                "\\extras  exists, writable\n"
                "  " +
                home + "/mine" + blanks +
                "missing\n"
                "Write the catalogue into the first writable one with:\n"
                "  " +
                ProgramCommand() + " -C \"" + installed +
                "\\extras\"\n"
                "then restart Celestia.\n");
}

TEST_F(EndToEndTest, MinusCWritesInTheFolderGivenAndRefusesWhatIsNone) {
  fs::create_directory(dir_ / "addon");
  const Outcome written =
      RunProgram(dir_.path(), Launch{.input = "20\n9000\n10000\n", .arguments = {"-C", "addon"}});
  EXPECT_EQ(written.ending, Exited(0)) << written.err;
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(dir_ / "addon" / "Quenbrastile.ssc"), 20, 9000, 10000),
            "");
  EXPECT_EQ(EntriesOf(dir_ / "addon"), std::vector<std::string>{"Quenbrastile.ssc"});

  WriteWholeFile(dir_ / "plain", "not a folder");
  for (const char* folder : {"missing", "plain"}) {
    SCOPED_TRACE(folder);
    const Outcome refused =
        RunProgram(dir_.path(), Launch{.input = "20\n9000\n10000\n", .arguments = {"-C", folder}});
    EXPECT_EQ(refused.ending, Exited(1));
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(
        refused.err.rfind(std::string("quenbrastile: cannot write in folder ") + folder + ": ", 0),
        0u)
        << refused.err;
  }
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"addon", "plain"}));
}

}  // namespace
}  // namespace quenbrastile::testing
