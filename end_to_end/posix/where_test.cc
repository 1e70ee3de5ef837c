// --where against a fake Celestia: a data folder named by CELESTIA_DATA_DIR
// and a home folder of the test's own, each case its configuration files
// and folders, and the exact listing the built program prints; then the
// commands it offers, pasted as the user would, and the copies Celestia
// would load afterwards, counted apart from the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

// `@D` stands for the data folder, `@H` for the home folder and `@T` for
// the test's own, in every path and text below; in a listing, `|` stands for
// the blanks that put each folder's state in one column, two past the
// longest folder.
struct WhereCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> links;  // where, to
  std::vector<std::string> pipes;                          // named, with no writer
  std::vector<std::string> environment;
  std::string listing;
  // The folders Celestia reads, in its order, as often as it reads each,
  // and the files SkipExtras names: after the offered commands are pasted,
  // it loads the ring exactly once from them. Empty where nothing is
  // offered to paste.
  std::vector<std::string> read = {};
  std::vector<std::string> skipped = {};
  // For a user of her own (nobody, where the test runs as root): folders
  // she cannot write, drop boxes of hers (written, never read), and links
  // another user planted, each owned by that user.
  std::vector<std::string> closed = {};
  std::vector<std::string> drop_boxes = {};
  std::vector<std::string> planted = {};
  friend void PrintTo(const WhereCase& c, std::ostream* out) { *out << c.name; }
};

std::string Configuration(const std::string& extras, const std::string& more = "") {
  return "Configuration\n{\n  StarDatabase \"data/stars.dat\"\n  ExtrasDirectories " + extras +
         "\n" + more + "}\n";
}

// The catalogue's start as the program writes it, and a head Celestia
// would load as another add-on's.
const std::string kCopy = "\"ring-asteroid 1\" \"Sol/Venus\"\n{\n  Radius 1\n}\n";
const std::string kOtherAddOn = "\"moonlet\" \"Sol/Venus\"\n{\n  Radius 1\n}\n";

bool IsCatalogueName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.size() > 4 && lower.ends_with(".ssc");
}

// How many times Celestia loads the ring from `folders`, read as it reads
// them: every catalogue below each, links to folders not entered, the
// files `skipped` names left out.
int RingsLoaded(const std::vector<std::string>& folders, const std::vector<std::string>& skipped) {
  int loads = 0;
  for (const std::string& folder : folders) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::end(it);
         it.increment(error)) {
      const fs::path& path = it->path();
      if (fs::is_directory(path, error) || !IsCatalogueName(path.filename().string())) continue;
      if (std::find(skipped.begin(), skipped.end(), path.string()) != skipped.end()) continue;
      std::ifstream file(path);
      std::string first;
      std::getline(file, first);
      if (first == "\"ring-asteroid 1\" \"Sol/Venus\"") ++loads;
    }
  }
  return loads;
}

// The commands a listing offers, one a line, as the user would paste them.
std::vector<std::string> OfferedCommands(const std::string& listing) {
  std::vector<std::string> commands;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    for (const char* start : {"  mkdir ", "  rm ", "  quenbrastile ", "  sudo "}) {
      if (line.starts_with(start)) commands.push_back(line.substr(2));
    }
  }
  return commands;
}

class WhereTest : public PosixEndToEndTest {
 protected:
  std::string Listing(const std::string& listing) const {
    std::string text = Placed(listing);
    std::size_t widest = 0;
    for (std::size_t line = 0, bar; (bar = text.find('|', line)) != std::string::npos;
         line = text.find('\n', bar)) {
      widest = std::max(widest, bar - text.rfind('\n', bar) - 1);
    }
    for (std::size_t bar; (bar = text.find('|')) != std::string::npos;) {
      const std::size_t column = bar - (text.rfind('\n', bar) + 1);
      text.replace(bar, 1, std::string(widest - column + 2, ' '));
    }
    return text;
  }

  std::string Placed(std::string text) const {
    for (const auto& [mark, path] :
         {std::pair{"@D", data_}, std::pair{"@H", home_}, std::pair{"@T", dir_.path()}}) {
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
        text.replace(at, 2, path.string());
      }
    }
    return text;
  }

  void Stage(const WhereCase& c) const {
    fs::create_directory(data_);
    fs::create_directory(home_);
    for (const std::string& folder : c.folders) fs::create_directories(Placed(folder));
    for (const auto& [path, content] : c.files) {
      fs::create_directories(fs::path(Placed(path)).parent_path());
      WriteWholeFile(Placed(path), Placed(content));
    }
    for (const auto& [where, to] : c.links) fs::create_symlink(Placed(to), Placed(where));
    for (const std::string& pipe : c.pipes) ASSERT_EQ(mkfifo(Placed(pipe).c_str(), 0644), 0);
  }

  // Run as another user (`before_exec` given), it runs a copy in the test's
  // own folder: the build may lie in one only its owner can enter.
  Outcome Where(const WhereCase& c, std::function<int()> before_exec = {}) const {
    std::vector<std::string> environment;
    for (const std::string& variable : c.environment) environment.push_back(Placed(variable));
    for (std::string variable : {"CELESTIA_DATA_DIR=" + data_.string(), "HOME=" + home_.string()}) {
      const std::string name = variable.substr(0, variable.find('=') + 1);
      if (std::none_of(environment.begin(), environment.end(),
                       [&](const std::string& set) { return set.starts_with(name); })) {
        environment.push_back(variable);
      }
    }
    fs::path program = QUENBRASTILE_BINARY;
    if (before_exec) {
      program = dir_ / "quenbrastile";
      fs::copy_file(QUENBRASTILE_BINARY, program, fs::copy_options::overwrite_existing);
    }
    return RunProgram(dir_.path(), Launch{.program = program,
                                          .arguments = {"--where"},
                                          .before_exec = std::move(before_exec),
                                          .environment = environment});
  }

  // Runs each command `listing` offers, as pasted into bash, the program
  // found on the PATH by its name (for another user, the copy `Where` ran,
  // since she may not reach the build); one that starts with sudo as root
  // (`as_root` opens what the user could not write, first).
  void Paste(const std::string& listing, const std::function<int()>& as_user,
             const std::function<void()>& as_root = {}) const {
    const fs::path folder = as_user ? dir_.path() : fs::path(QUENBRASTILE_BINARY).parent_path();
    const std::string path = "PATH=" + folder.string() + ":/usr/bin:/bin";
    for (std::string command : OfferedCommands(listing)) {
      const bool sudo = command.starts_with("sudo ");
      if (sudo) {
        command.erase(0, 5);
        if (as_root) as_root();
      }
      const Outcome pasted =
          RunProgram(dir_.path(), Launch{.input = "1\n1\n2\n",
                                         .before_exec = sudo ? std::function<int()>() : as_user,
                                         .command = {"/bin/bash", "-c", command},
                                         .environment = {path, "HOME=" + home_.string()}});
      EXPECT_EQ(pasted.ending, Exited(0)) << command << "\n" << pasted.err;
    }
  }

  void ExpectOneRingAfterPasting(const WhereCase& c, const std::string& listing,
                                 const std::function<int()>& as_user = {},
                                 const std::function<void()>& as_root = {}) const {
    if (c.read.empty()) return;
    ASSERT_NO_FATAL_FAILURE(Paste(listing, as_user, as_root));
    std::vector<std::string> read, skipped;
    for (const std::string& folder : c.read) read.push_back(Placed(folder));
    for (const std::string& file : c.skipped) skipped.push_back(Placed(file));
    EXPECT_EQ(RingsLoaded(read, skipped), 1);
  }

  const fs::path data_ = dir_ / "data", home_ = dir_ / "home";
};

class AFakeCelestia : public WhereTest, public ::testing::WithParamInterface<WhereCase> {};

TEST_P(AFakeCelestia, IsListedAsCelestiaWouldReadIt) {
  for (const std::string& variable : GetParam().environment) {
    if (!variable.starts_with("LC_ALL=")) continue;
    const std::string name = variable.substr(7);
    const locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
    if (locale == locale_t{}) GTEST_SKIP() << "the locale " << name << " is not installed here";
    freelocale(locale);
  }
  ASSERT_NO_FATAL_FAILURE(Stage(GetParam()));
  const Outcome outcome = Where(GetParam());
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out, Listing(GetParam().listing));
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "owned")) << "a command in the configuration was run";
  EXPECT_FALSE(fs::exists(dir_ / "Quenbrastile.ssc"));
  ExpectOneRingAfterPasting(GetParam(), outcome.out);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, AFakeCelestia,
    ::testing::Values(
        // Third-party add-ons go in extras, never in Celestia's own
        // extras-standard, even where that can be written.
        WhereCase{"RelativeEntries",
                  {{"@D/celestia.cfg", Configuration("[ \"extras-standard\" \"extras\" ]")}},
                  {"@D/extras-standard", "@D/extras"},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras-standard|exists, writable\n"
                  "  @D/extras|exists, writable\n"
                  "Write the catalogue into the first writable one with:\n"
                  "  quenbrastile -C '@D/extras'\n"
                  "then restart Celestia.\n",
                  {"@D/extras-standard", "@D/extras"}},
        WhereCase{"TildeAndVariables",
                  {{"@D/celestia.cfg",
                    Configuration("[ \"~/.celestia/extras\" \"$ADDONS/ring\" \"${UNSET}x\" "
                                  "\"$SPACED\" ]")}},
                  {"@T/addons/ring"},
                  {},
                  {},
                  {"ADDONS=@T/addons", "SPACED=two words"},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @H/.celestia/extras|missing\n"
                  "  @T/addons/ring|exists, writable\n"
                  "  @D/x|missing\n"
                  "  @D/$SPACED|missing\n"
                  "Write the catalogue into the first writable one with:\n"
                  "  quenbrastile -C '@T/addons/ring'\n"
                  "then restart Celestia.\n",
                  {"@H/.celestia/extras", "@T/addons/ring"}},
        WhereCase{"EveryFileMergedInOrder",
                  {{"@D/celestia.cfg", Configuration("\"/zero\"")},
                   {"@H/.celestia.cfg", Configuration("[ \"/one\" ]")},
                   {"@H/.celestia-1.7.cfg", Configuration("\"/two\"")},
                   {"@H/.celestia/celestia.cfg", Configuration("[ \"/three\" \"/four\" ]")}},
                  {},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  /zero|missing\n"
                  "  /one|missing\n"
                  "  /two|missing\n"
                  "  /three|missing\n"
                  "  /four|missing\n"
                  "None of them can be written by you. For a folder of your own, add this line "
                  "inside the braces of @H/.celestia.cfg (or the folder to the list it has):\n"
                  "\n"
                  "  ExtrasDirectories [ \"~/.celestia/extras\" ]\n"
                  "\n"
                  "then make the folder and write the catalogue there with:\n"
                  "  mkdir -p '@H/.celestia/extras'\n"
                  "  quenbrastile -C '@H/.celestia/extras'\n"
                  "then restart Celestia.\n",
                  {"@H/.celestia/extras"}},
        WhereCase{"AnOlderHomeWithOnlyItsOneFile",
                  {{"@D/celestia.cfg", Configuration("[ \"extras\" ]")},
                   {"@H/.celestia.cfg", Configuration("[ \"~/mine\" ]")}},
                  {"@D/extras", "@H/mine"},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|exists, writable\n"
                  "  @H/mine|exists, writable\n"
                  "Write the catalogue into the first writable one with:\n"
                  "  quenbrastile -C '@D/extras'\n"
                  "then restart Celestia.\n",
                  {"@D/extras", "@H/mine"}},
        // The broken file counts for nothing, the lines before its fault
        // included; the others still count. A folder the configuration
        // names in the home folder, only not made yet, is the one offered;
        // one reached through `..` is not in the home folder.
        WhereCase{"ABrokenFileIsDroppedWhole",
                  {{"@D/celestia.cfg", Configuration("[ \"/nowhere\" ]")},
                   {"@H/.celestia.cfg", "Configuration\n{\n  ExtrasDirectories [ \"~/lost\" ]\n"},
                   {"@H/.celestia-1.7.cfg", Configuration("[ \"~/../shared\" \"~/kept\" ]")}},
                  {"@H/lost"},
                  {},
                  {},
                  {},
                  "@H/.celestia.cfg:2: the '{' here is never closed; Celestia drops this file "
                  "whole\n"
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  /nowhere|missing\n"
                  "  @H/../shared|missing\n"
                  "  @H/kept|missing\n"
                  "Make the first missing folder in your home folder and write the catalogue "
                  "there with:\n"
                  "  mkdir -p '@H/kept'\n"
                  "  quenbrastile -C '@H/kept'\n"
                  "then restart Celestia.\n",
                  {"@H/kept"}},
        // Where the data folder can be written (root, one's own build), its
        // extras is made.
        WhereCase{"AWritableDataFolderGetsItsExtras",
                  {{"@D/celestia.cfg", Configuration("[ \"extras-standard\" \"extras\" ]")}},
                  {"@D/extras-standard"},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras-standard|exists, writable\n"
                  "  @D/extras|missing\n"
                  "Make the data folder's extras folder and write the catalogue there with:\n"
                  "  mkdir -p '@D/extras'\n"
                  "  quenbrastile -C '@D/extras'\n"
                  "then restart Celestia.\n",
                  {"@D/extras-standard", "@D/extras"}},
        // Commands never run, and a name that would drive the terminal is
        // shown escaped.
        WhereCase{"AHostileConfiguration",
                  {{"@D/celestia.cfg",
                    Configuration("[ \"$(touch @T/owned)\" \"`touch @T/owned`\" \"a\\nb\" "
                                  "\"loop\" \"it's\" ]")},
                   {"@H/.celestia-1.7.cfg", "Configuration { \x01\x02 }"},
                   {"@H/.celestia/celestia.cfg", std::string((1 << 20) + 1, '#')}},
                  {"@D/it's"},
                  {{"@D/loop", "@D/loop"}},
                  {"@H/.celestia.cfg"},
                  {},
                  "@H/.celestia.cfg: cannot be read: not a regular file; left out\n"
                  "@H/.celestia-1.7.cfg:1: unexpected byte 0x01; Celestia drops this file whole\n"
                  "@H/.celestia/celestia.cfg: larger than 1 MiB; left out\n"
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/$(touch @T/owned)|missing\n"
                  "  @D/`touch @T/owned`|missing\n"
                  "  @D/a\\x0ab|missing\n"
                  "  @D/loop|missing\n"
                  "  @D/it's|exists, writable\n"
                  "Write the catalogue into the first writable one with:\n"
                  "  quenbrastile -C '@D/it'\\''s'\n"
                  "then restart Celestia.\n",
                  {"@D/it's"}},
        // Each copy Celestia would load, however deep, through a listed
        // folder that is a link; not through a link to a folder inside one.
        WhereCase{"TwoCopies",
                  {{"@D/celestia.cfg", Configuration("[ \"extras\" \"linked\" ]")},
                   {"@D/extras/ring/old/Quenbrastile.ssc", kCopy},
                   {"@T/elsewhere/Quenbrastile.ssc", kCopy}},
                  {},
                  {{"@D/linked", "@T/elsewhere"}, {"@D/extras/inner", "@T/elsewhere"}},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|exists, writable; holds a copy\n"
                  "  @D/linked|exists, writable; holds a copy\n"
                  "Celestia would show the ring 2 times:\n"
                  "  @D/extras/ring/old/Quenbrastile.ssc\n"
                  "  @D/linked/Quenbrastile.ssc\n"
                  "Remove the others with:\n"
                  "  rm -- '@D/linked/Quenbrastile.ssc'\n"
                  "Replace the copy in the first writable folder that holds one with:\n"
                  "  quenbrastile -C '@D/extras/ring/old'\n"
                  "then restart Celestia.\n",
                  {"@D/extras", "@D/linked"}},
        // Celestia loads every catalogue, whatever its name or its
        // extension's case; a copy is known by what it holds.
        WhereCase{"RenamedCopiesAndAnUpperCaseExtension",
                  {{"@D/celestia.cfg", Configuration("[ \"extras\" ]")},
                   {"@D/extras/Quenbrastile (copy).ssc", kCopy},
                   {"@D/extras/Quenbrastile.SSC", kCopy},
                   {"@D/extras/old/Quenbrastile.ssc", kCopy},
                   {"@D/extras/moonlet.ssc", kOtherAddOn},
                   {"@D/extras/Quenbrastile.ssc.bak", kCopy},
                   {"@D/extras/.ssc", kCopy}},
                  {},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|exists, writable; holds 3 copies\n"
                  "Celestia would show the ring 3 times:\n"
                  "  @D/extras/Quenbrastile (copy).ssc\n"
                  "  @D/extras/Quenbrastile.SSC\n"
                  "  @D/extras/old/Quenbrastile.ssc\n"
                  "Remove the others with:\n"
                  "  rm -- '@D/extras/Quenbrastile (copy).ssc'\n"
                  "  rm -- '@D/extras/Quenbrastile.SSC'\n"
                  "  rm -- '@D/extras/old/Quenbrastile.ssc'\n"
                  "Write the catalogue in its place with:\n"
                  "  quenbrastile -C '@D/extras'\n"
                  "then restart Celestia.\n",
                  {"@D/extras"}},
        // One folder named twice, by two files and through a link: its one
        // copy is loaded three times, and no copy is offered for removal,
        // the entries are. `read` is what Celestia reads once they are out.
        WhereCase{"AFolderNamedTwiceAndThroughALink",
                  {{"@D/celestia.cfg", Configuration("[ \"/nowhere\" ]")},
                   {"@H/.celestia.cfg", Configuration("[ \"~/mine\" ]")},
                   {"@H/.celestia-1.7.cfg", Configuration("[ \"~/mine\" \"$HOME/link\" ]")},
                   {"@H/mine/Quenbrastile.ssc", kCopy}},
                  {},
                  {{"@H/link", "@H/mine"}},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  /nowhere|missing\n"
                  "  @H/mine|exists, writable; holds a copy\n"
                  "  @H/mine|exists, writable; the same folder as @H/mine, named again by "
                  "@H/.celestia-1.7.cfg\n"
                  "  @H/link|exists, writable; the same folder as @H/mine, named again by "
                  "@H/.celestia-1.7.cfg\n"
                  "Celestia would show the ring 3 times:\n"
                  "  @H/mine/Quenbrastile.ssc\n"
                  "  @H/mine/Quenbrastile.ssc, the same file again\n"
                  "  @H/link/Quenbrastile.ssc, the same file again\n"
                  "Celestia reads a folder twice; take out of its configuration file (this "
                  "program never edits Celestia's files):\n"
                  "  @H/.celestia-1.7.cfg: the entry \"~/mine\"\n"
                  "  @H/.celestia-1.7.cfg: the entry \"$HOME/link\"\n"
                  "Replace the copy in the first writable folder that holds one with:\n"
                  "  quenbrastile -C '@H/mine'\n"
                  "then restart Celestia.\n",
                  {"/nowhere", "@H/mine"}},
        // A file SkipExtras names is not loaded, and so no copy.
        WhereCase{"SkipExtras",
                  {{"@D/celestia.cfg",
                    Configuration("[ \"extras\" ]", "  SkipExtras [ \"extras/old.ssc\" ]\n")},
                   {"@D/extras/old.ssc", kCopy},
                   {"@D/extras/Quenbrastile.ssc", kCopy}},
                  {},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|exists, writable; holds a copy\n"
                  "Celestia skips @D/extras/old.ssc, as SkipExtras names it.\n"
                  "Celestia would show the ring once, from:\n"
                  "  @D/extras/Quenbrastile.ssc\n"
                  "Replace the copy in the first writable folder that holds one with:\n"
                  "  quenbrastile -C '@D/extras'\n"
                  "then restart Celestia.\n",
                  {"@D/extras"},
                  {"@D/extras/old.ssc"}},
        // In the C locale a name beyond ASCII is spelled out on the screen,
        // but counted, judged and offered by its bytes, and its column
        // counted as shown.
        WhereCase{"ANonAsciiFolderInTheCLocale",
                  {{"@D/celestia.cfg", Configuration("[ \"~/Zus\xc3\xa4tze\" \"extras\" ]")},
                   {"@H/Zus\xc3\xa4tze/Quenbrastile.ssc", kCopy}},
                  {"@D/extras"},
                  {},
                  {},
                  {"LC_ALL=C"},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @H/Zus\\xc3\\xa4tze|exists, writable; holds a copy\n"
                  "  @D/extras|exists, writable\n"
                  "Celestia would show the ring once, from:\n"
                  "  @H/Zus\\xc3\\xa4tze/Quenbrastile.ssc\n"
                  "Replace the copy in the first writable folder that holds one with:\n"
                  "  quenbrastile -C '@H/Zus\xc3\xa4tze'\n"
                  "then restart Celestia.\n",
                  {"@H/Zus\xc3\xa4tze", "@D/extras"}},
        // A home beyond ASCII, in the C locale: the file to edit shown
        // spelled out, the commands with its own bytes.
        WhereCase{"ANonAsciiHomeInTheCLocale",
                  {{"@D/celestia.cfg", Configuration("[ \"/nowhere\" ]")}},
                  {"@T/J\xc3\xbcrgen"},
                  {},
                  {},
                  {"LC_ALL=C", "HOME=@T/J\xc3\xbcrgen"},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  /nowhere|missing\n"
                  "None of them can be written by you. For a folder of your own, put these "
                  "lines in @T/J\\xc3\\xbcrgen/.celestia.cfg:\n"
                  "\n"
                  "  Configuration\n"
                  "  {\n"
                  "    ExtrasDirectories [ \"~/.celestia/extras\" ]\n"
                  "  }\n"
                  "\n"
                  "then make the folder and write the catalogue there with:\n"
                  "  mkdir -p '@T/J\xc3\xbcrgen/.celestia/extras'\n"
                  "  quenbrastile -C '@T/J\xc3\xbcrgen/.celestia/extras'\n"
                  "then restart Celestia.\n",
                  {"@T/J\xc3\xbcrgen/.celestia/extras"}},
        // Where names show as themselves, columns are counted by the
        // width each character takes: two for each of these.
        WhereCase{
            "WideCharactersInAUtf8Locale",
            {{"@D/celestia.cfg", Configuration("[ \"\xe6\x97\xa5\xe6\x9c\xac\" \"extras\" ]")}},
            {"@D/extras"},
            {},
            {},
            {"LC_ALL=C.UTF-8"},
            "Celestia reads add-ons from these folders, in this order:\n"
            "  @D/\xe6\x97\xa5\xe6\x9c\xac    missing\n"
            "  @D/extras  exists, writable\n"
            "Write the catalogue into the first writable one with:\n"
            "  quenbrastile -C '@D/extras'\n"
            "then restart Celestia.\n",
            {"@D/extras"}},
        // A copy in a folder whose name would drive the terminal is listed
        // spelled out, and neither it nor another folder is offered.
        WhereCase{"ACopyBelowInAFolderNamedToDriveTheTerminal",
                  {{"@D/celestia.cfg", Configuration("\"extras\"")},
                   {"@D/extras/a\x1b[31mb/Quenbrastile.ssc", kCopy}},
                  {},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|exists, writable; holds a copy\n"
                  "Celestia would show the ring once, from:\n"
                  "  @D/extras/a\\x1b[31mb/Quenbrastile.ssc\n"
                  "Not offered, as a run would not write there; its owner or an administrator "
                  "can remove it:\n"
                  "  @D/extras/a\\x1b[31mb/Quenbrastile.ssc: its name is not safe to paste\n"},
        WhereCase{"NoFolderNamed",
                  {{"@D/celestia.cfg", "Configuration { StarDatabase \"data/stars.dat\" }\n"}},
                  {},
                  {},
                  {},
                  {},
                  "Celestia's configuration names no add-on folder.\n"
                  "For a folder of your own, put these lines in @H/.celestia.cfg:\n"
                  "\n"
                  "  Configuration\n"
                  "  {\n"
                  "    ExtrasDirectories [ \"~/.celestia/extras\" ]\n"
                  "  }\n"
                  "\n"
                  "then make the folder and write the catalogue there with:\n"
                  "  mkdir -p '@H/.celestia/extras'\n"
                  "  quenbrastile -C '@H/.celestia/extras'\n"
                  "then restart Celestia.\n",
                  {"@H/.celestia/extras"}},
        // Without Celestia, the folders the user's own files name by full
        // path are still listed, and their copies counted.
        WhereCase{"NoCelestia",
                  {{"@D/extras/celestia.cfg", Configuration("\"x\"")},
                   {"@H/.celestia.cfg", Configuration("[ \"relative\" \"~/mine\" ]")},
                   {"@H/mine/Quenbrastile.ssc", kCopy}},
                  {},
                  {},
                  {},
                  {},
                  "No Celestia was found: none of these folders holds celestia.cfg:\n"
                  "  @D\n"
                  "Set CELESTIA_DATA_DIR to the folder that holds Celestia's celestia.cfg to "
                  "look there.\n"
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @H/mine|exists, writable; holds a copy\n"
                  "Celestia would show the ring once, from:\n"
                  "  @H/mine/Quenbrastile.ssc\n"
                  "Replace the copy in the first writable folder that holds one with:\n"
                  "  quenbrastile -C '@H/mine'\n"
                  "then restart Celestia.\n",
                  {"@H/mine"}}),
    RowName());

// Staged for a user of her own: as root, the program runs as nobody, in a
// home of nobody's, beside folders of root's and links of a third user's;
// as any other user, the folders are closed to her by their modes.
class AnotherUsersFolders : public WhereTest, public ::testing::WithParamInterface<WhereCase> {
 protected:
  static constexpr uid_t kNobody = 65534, kAnotherUser = 4321;

  // The permissions it changed, put back so that the folder clears away.
  void StageForTheUser(const WhereCase& c) {
    ASSERT_NO_FATAL_FAILURE(Stage(c));
    const bool root = geteuid() == 0;
    if (!c.planted.empty() && !root) GTEST_SKIP() << "planting another user's link takes root";
    if (root) {
      for (const auto& entry : fs::recursive_directory_iterator(home_)) {
        ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      }
      ASSERT_EQ(chown(home_.c_str(), kNobody, kNobody), 0);
    }
    for (const std::string& folder : c.closed) {
      if (root) {
        fs::permissions(Placed(folder), static_cast<fs::perms>(0755));
      } else {
        fs::permissions(Placed(folder), static_cast<fs::perms>(0555));
        reopen_.push_back(Placed(folder));
      }
    }
    for (const std::string& box : c.drop_boxes) {
      if (root) {
        ASSERT_EQ(chown(Placed(box).c_str(), kNobody, kNobody), 0);
      }
      fs::permissions(Placed(box), static_cast<fs::perms>(0333));
      reopen_.push_back(Placed(box));
    }
    for (const std::string& link : c.planted) {
      ASSERT_EQ(lchown(Placed(link).c_str(), kAnotherUser, kAnotherUser), 0);
      fs::permissions(fs::path(Placed(link)).parent_path(), static_cast<fs::perms>(01777));
    }
  }

  void Reopen() const {
    for (const std::string& folder : reopen_) {
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
  }

  void TearDown() override {
    Reopen();
    WhereTest::TearDown();
  }

  std::vector<std::string> reopen_;
};

TEST_P(AnotherUsersFolders, AreJudgedAsTheRunWouldJudgeThem) {
  const WhereCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StageForTheUser(c));
  if (IsSkipped()) return;
  const std::function<int()> as_user = geteuid() == 0 ? WithoutRoot() : std::function<int()>();
  const Outcome outcome = Where(c, as_user);
  if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
  if (outcome.ending == Exited(kCannotReachProgram)) {
    GTEST_SKIP() << "nobody cannot reach the program: a folder above it is closed to others";
  }
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out, Listing(c.listing));
  ExpectOneRingAfterPasting(c, outcome.out, as_user, [this] { Reopen(); });
}

INSTANTIATE_TEST_SUITE_P(
    Staged, AnotherUsersFolders,
    ::testing::Values(
        // The user is shown a folder of her own: the lines for the home
        // file she makes, and the commands; the program writes none of it.
        WhereCase{.name = "AFolderNotYoursToWriteLeadsToOneOfYourOwn",
                  .files = {{"@D/celestia.cfg", Configuration("[ \"extras\" ]")}},
                  .folders = {"@D/extras"},
                  .listing = "Celestia reads add-ons from these folders, in this order:\n"
                             "  @D/extras|exists, not writable by you\n"
                             "None of them can be written by you. For a folder of your own, "
                             "put these lines in @H/.celestia.cfg:\n"
                             "\n"
                             "  Configuration\n"
                             "  {\n"
                             "    ExtrasDirectories [ \"~/.celestia/extras\" ]\n"
                             "  }\n"
                             "\n"
                             "then make the folder and write the catalogue there with:\n"
                             "  mkdir -p '@H/.celestia/extras'\n"
                             "  quenbrastile -C '@H/.celestia/extras'\n"
                             "then restart Celestia.\n",
                  .closed = {"@D/extras"}},
        // A drop box, a folder one may write and enter but not read, takes
        // the catalogue; nothing in it can be looked at, by Celestia either.
        WhereCase{.name = "ADropBoxIsWritableThoughNotLookedInto",
                  .files = {{"@D/celestia.cfg", Configuration("[ \"box\" ]")},
                            {"@D/box/Quenbrastile.ssc", kCopy}},
                  .listing = "Celestia reads add-ons from these folders, in this order:\n"
                             "  @D/box|exists, writable\n"
                             "Write the catalogue into the first writable one with:\n"
                             "  quenbrastile -C '@D/box'\n"
                             "then restart Celestia.\n",
                  .drop_boxes = {"@D/box"}},
        // A copy where the user cannot write is replaced there, as root,
        // never answered with a second one in her own folder.
        WhereCase{.name = "ACopyInAFolderNotYours",
                  .files = {{"@D/celestia.cfg", Configuration("[ \"extras\" \"~/mine\" ]")},
                            {"@D/extras/Quenbrastile.ssc", kCopy}},
                  .folders = {"@H/mine"},
                  .listing = "Celestia reads add-ons from these folders, in this order:\n"
                             "  @D/extras|exists, not writable by you; holds a copy\n"
                             "  @H/mine|exists, writable\n"
                             "Celestia would show the ring once, from:\n"
                             "  @D/extras/Quenbrastile.ssc\n"
                             "Replace the copy Celestia reads first, where it is. As root, as "
                             "the folder is not yours to write:\n"
                             "  sudo quenbrastile -C '@D/extras'\n"
                             "then restart Celestia.\n",
                  .read = {"@D/extras", "@H/mine"},
                  .closed = {"@D/extras"}},
        // Her own copy stays only together with removing the other.
        WhereCase{.name = "ACopyInAFolderNotYoursAndOneOfYours",
                  .files = {{"@D/celestia.cfg", Configuration("[ \"extras\" \"~/mine\" ]")},
                            {"@D/extras/Quenbrastile.ssc", kCopy},
                            {"@H/mine/Quenbrastile.ssc", kCopy}},
                  .listing = "Celestia reads add-ons from these folders, in this order:\n"
                             "  @D/extras|exists, not writable by you; holds a copy\n"
                             "  @H/mine|exists, writable; holds a copy\n"
                             "Celestia would show the ring 2 times:\n"
                             "  @D/extras/Quenbrastile.ssc\n"
                             "  @H/mine/Quenbrastile.ssc\n"
                             "As root, as the folder is not yours to write:\n"
                             "  sudo rm -- '@D/extras/Quenbrastile.ssc'\n"
                             "Replace the copy in the first writable folder that holds one "
                             "with:\n"
                             "  quenbrastile -C '@H/mine'\n"
                             "then restart Celestia.\n",
                  .read = {"@D/extras", "@H/mine"},
                  .closed = {"@D/extras"}},
        // Another user's link in a shared folder leads Celestia to a copy,
        // which is counted, but the run would not follow it: nothing is
        // offered there.
        WhereCase{
            .name = "APlantedLinkInASharedFolder",
            .files = {{"@D/celestia.cfg", Configuration("[ \"extras\" ]")}, {"@H/victim", kCopy}},
            .folders = {"@D/extras"},
            .links = {{"@D/extras/Quenbrastile.ssc", "@H/victim"}},
            .listing = "Celestia reads add-ons from these folders, in this order:\n"
                       "  @D/extras|exists, writable; holds a copy\n"
                       "Celestia would show the ring once, from:\n"
                       "  @D/extras/Quenbrastile.ssc\n"
                       "Not offered, as a run would not write there; its owner or an "
                       "administrator can remove it:\n"
                       "  cannot replace @D/extras/Quenbrastile.ssc: a link in a shared "
                       "folder that is neither yours nor the folder owner's; not followed\n",
            .planted = {"@D/extras/Quenbrastile.ssc"}},
        // A listed folder reached through another user's link in a shared
        // folder is listed with the reason, and the user's own offered.
        WhereCase{
            .name = "AFolderThroughAPlantedLink",
            .files = {{"@D/celestia.cfg", Configuration("[ \"shared/ring\" ]")}},
            .folders = {"@D/shared", "@H/target"},
            .links = {{"@D/shared/ring", "@H/target"}},
            .listing = "Celestia reads add-ons from these folders, in this order:\n"
                       "  @D/shared/ring|exists, writable\n"
                       "Not offered, as a run would not write there:\n"
                       "  cannot replace @D/shared/ring: a link in a shared folder that is "
                       "neither yours nor the folder owner's; not followed\n"
                       "None of them is one to write the catalogue into. For a folder of your own, "
                       "put these lines in @H/.celestia.cfg:\n"
                       "\n"
                       "  Configuration\n"
                       "  {\n"
                       "    ExtrasDirectories [ \"~/.celestia/extras\" ]\n"
                       "  }\n"
                       "\n"
                       "then make the folder and write the catalogue there with:\n"
                       "  mkdir -p '@H/.celestia/extras'\n"
                       "  quenbrastile -C '@H/.celestia/extras'\n"
                       "then restart Celestia.\n",
            .planted = {"@D/shared/ring"}}),
    RowName());

// A configuration naming folder after folder is listed up to a bound, and
// says so, rather than walked through without end; up to the bound, all.
TEST_F(WhereTest, AnEndlessListOfFoldersIsCut) {
  for (const int named : {1000, 5000}) {
    SCOPED_TRACE(named);
    std::string entries = "[";
    for (int i = 0; i < named; ++i) entries += " \"f" + std::to_string(i) + "\"";
    const WhereCase c{"", {{"@D/celestia.cfg", Configuration(entries + " ]")}}, {}};
    ASSERT_NO_FATAL_FAILURE(Stage(c));
    const Outcome outcome = Where(c);
    EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
              named == 1000 ? "Celestia reads add-ons from these folders, in this order:\n"
                            : "Celestia's configuration names 5000 add-on folders; only the "
                              "first 1000 are shown\n");
    EXPECT_NE(outcome.out.find("/data/f999 "), std::string::npos);
    EXPECT_EQ(outcome.out.find("/data/f1000 "), std::string::npos);
  }
}

// One folder named a thousand times is walked once: every row after the
// first says it is the same folder, and no copy is counted twice over.
TEST_F(WhereTest, OneFolderNamedAThousandTimesIsWalkedOnce) {
  std::string entries = "[";
  for (int i = 0; i < 1000; ++i) entries += " \"/usr\"";
  const WhereCase c{"", {{"@D/celestia.cfg", Configuration(entries + " ]")}}, {}};
  ASSERT_NO_FATAL_FAILURE(Stage(c));
  const Outcome outcome = Where(c);
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  const std::string again = Placed("; the same folder as /usr, named again by @D/celestia.cfg\n");
  std::size_t rows = 0;
  for (std::size_t at = 0; (at = outcome.out.find(again, at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 999u) << outcome.out.substr(0, 2000);
  EXPECT_EQ(outcome.out.find("Celestia would show the ring"), std::string::npos);
}

// A configuration file is looked at before it is opened: a pipe whose
// writer waits for a reader keeps waiting, and a link to a device is left
// alone.
TEST_F(WhereTest, AConfigurationFileThatIsNoFileIsNeverOpened) {
  const WhereCase c{"",
                    {{"@D/celestia.cfg", Configuration("[ \"extras\" ]")}},
                    {"@D/extras"},
                    {{"@H/.celestia.cfg", "/dev/zero"}},
                    {"@H/.celestia-1.7.cfg"}};
  ASSERT_NO_FATAL_FAILURE(Stage(c));
  const std::string fifo = Placed("@H/.celestia-1.7.cfg");
  // The writer says which opening of the pipe's reading end freed it: 1 for
  // the test's own, after the listing, where the listing never opened it.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    _exit(fd >= 0 && write(fd, "1", 1) == 1 ? 0 : 1);
  }
  const Outcome outcome = Where(c);
  // Opening the reading end frees a writer still waiting; one let go before
  // has written into a pipe no one reads and is gone, so nothing comes.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  pollfd ready{.fd = reader, .events = POLLIN, .revents = 0};
  std::string got(1, '\0');
  const ssize_t n = poll(&ready, 1, 30'000) == 1 ? read(reader, got.data(), 1) : -1;
  close(reader);
  int status = 0;
  if (n != 1) kill(writer, SIGKILL);
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(n, 1) << "the writer had been let go before: the listing opened the pipe";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out,
            Listing("@H/.celestia.cfg: cannot be read: not a regular file; left out\n"
                    "@H/.celestia-1.7.cfg: cannot be read: not a regular file; left out\n"
                    "Celestia reads add-ons from these folders, in this order:\n"
                    "  @D/extras|exists, writable\n"
                    "Write the catalogue into the first writable one with:\n"
                    "  quenbrastile -C '@D/extras'\n"
                    "then restart Celestia.\n"));
}

// With HOME unset, Celestia's `~` is the password database's home, and so
// is the listing's.
TEST_F(WhereTest, WithoutHomeThePasswordDatabaseNamesIt) {
  const WhereCase c{"", {{"@D/celestia.cfg", Configuration("[ \"~/.celestia/extras\" ]")}}, {}};
  ASSERT_NO_FATAL_FAILURE(Stage(c));
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const std::string home = user->pw_dir;
  if (fs::exists(home + "/.celestia.cfg") || fs::exists(home + "/.celestia-1.7.cfg") ||
      fs::exists(home + "/.celestia")) {
    GTEST_SKIP() << "this user's own Celestia files are in " << home;
  }
  const Outcome outcome = RunProgram(
      dir_.path(),
      Launch{.command = {"/bin/bash", "-c", "unset HOME; exec -a quenbrastile \"$0\" --where",
                         QUENBRASTILE_BINARY},
             .environment = {"CELESTIA_DATA_DIR=" + data_.string()}});
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find("\n", outcome.out.find('\n') + 1) + 1),
            "Celestia reads add-ons from these folders, in this order:\n  " + home +
                "/.celestia/extras  missing\n");
}

// Without CELESTIA_DATA_DIR the usual folders are looked at in turn, a
// Flatpak install in the home folder among them; a folder inside that
// install goes with its next update, so the user's own is offered.
TEST_F(WhereTest, WithoutADataFolderNamedTheUsualOnesAreLookedAt) {
  const std::string system_flatpak =
      "/var/lib/flatpak/app/space.celestiaproject.Celestia/current/active/files/share/celestia";
  for (const std::string& installed : {std::string("/usr/share/celestia"),
                                       std::string("/usr/local/share/celestia"), system_flatpak}) {
    if (fs::exists(installed + "/celestia.cfg")) {
      GTEST_SKIP() << "Celestia is installed here: " << installed;
    }
  }
  const std::string flatpak =
      "@H/.local/share/flatpak/app/space.celestiaproject.Celestia/current/active/files/share/"
      "celestia";
  const auto run = [&] {
    return RunProgram(dir_.path(),
                      Launch{.arguments = {"--where"},
                             .environment = {"CELESTIA_DATA_DIR=", "HOME=" + home_.string()}});
  };
  fs::create_directory(home_);
  const Outcome none = run();
  EXPECT_EQ(none.ending, Exited(0)) << none.err;
  EXPECT_EQ(none.out, Placed("No Celestia was found: none of these folders holds celestia.cfg:\n"
                             "  /usr/share/celestia\n"
                             "  /usr/local/share/celestia\n"
                             "  " +
                             flatpak + "\n  " + system_flatpak +
                             "\n"
                             "Set CELESTIA_DATA_DIR to the folder that holds Celestia's "
                             "celestia.cfg to look there.\n"));

  fs::create_directories(Placed(flatpak) + "/extras");
  WriteWholeFile(Placed(flatpak) + "/celestia.cfg", Configuration("[ \"extras\" ]"));
  const Outcome found = run();
  EXPECT_EQ(found.ending, Exited(0)) << found.err;
  EXPECT_EQ(found.out,
            Listing("Celestia reads add-ons from these folders, in this order:\n"
                    "  " +
                    flatpak +
                    "/extras|exists, writable\n"
                    "None of them is one to write the catalogue into. For a folder of your own, "
                    "put these lines in @H/.celestia.cfg:\n"
                    "\n"
                    "  Configuration\n"
                    "  {\n"
                    "    ExtrasDirectories [ \"~/.celestia/extras\" ]\n"
                    "  }\n"
                    "\n"
                    "then make the folder and write the catalogue there with:\n"
                    "  mkdir -p '@H/.celestia/extras'\n"
                    "  quenbrastile -C '@H/.celestia/extras'\n"
                    "then restart Celestia.\n"));
}

// A listing that cannot be written is a failure, told.
TEST_F(WhereTest, AListingThatCannotBeWrittenFails) {
  const Outcome outcome =
      RunProgram(dir_.path(), Launch{.arguments = {"--where"},
                                     .before_exec = CloseStream(STDOUT_FILENO),
                                     .environment = {"CELESTIA_DATA_DIR=" + data_.string()}});
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err, "quenbrastile: cannot write to standard output: Bad file descriptor\n");
}

}  // namespace
}  // namespace quenbrastile::testing
