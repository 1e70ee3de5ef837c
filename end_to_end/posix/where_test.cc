// --where against a fake Celestia: a data folder named by CELESTIA_DATA_DIR
// and a home folder of the test's own, each case its configuration files
// and folders, and the exact listing the built program prints.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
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
  friend void PrintTo(const WhereCase& c, std::ostream* out) { *out << c.name; }
};

std::string Configuration(const std::string& extras) {
  return "Configuration\n{\n  StarDatabase \"data/stars.dat\"\n  ExtrasDirectories " + extras +
         "\n}\n";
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
    std::vector<std::string> environment{"CELESTIA_DATA_DIR=" + data_.string(),
                                         "HOME=" + home_.string()};
    for (const std::string& variable : c.environment) environment.push_back(Placed(variable));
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

  const fs::path data_ = dir_ / "data", home_ = dir_ / "home";
};

class AFakeCelestia : public WhereTest, public ::testing::WithParamInterface<WhereCase> {};

TEST_P(AFakeCelestia, IsListedAsCelestiaWouldReadIt) {
  ASSERT_NO_FATAL_FAILURE(Stage(GetParam()));
  const Outcome outcome = Where(GetParam());
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out, Listing(GetParam().listing));
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "owned")) << "a command in the configuration was run";
  EXPECT_FALSE(fs::exists(dir_ / "Quenbrastile.ssc"));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, AFakeCelestia,
    ::testing::Values(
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
                  "  quenbrastile -C '@D/extras-standard'\n"
                  "then restart Celestia.\n"},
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
                  "then restart Celestia.\n"},
        WhereCase{"EveryFileMergedInOrder",
                  {{"@D/celestia.cfg", Configuration("\"extras\"")},
                   {"@H/.celestia.cfg", Configuration("[ \"/one\" ]")},
                   {"@H/.celestia-1.7.cfg", Configuration("\"/two\"")},
                   {"@H/.celestia/celestia.cfg", Configuration("[ \"/three\" \"/four\" ]")}},
                  {},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|missing\n"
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
                  "then restart Celestia.\n"},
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
                  "then restart Celestia.\n"},
        // The broken file counts for nothing, the lines before its fault
        // included; the others still count. A folder the configuration
        // names in the home folder, only not made yet, is the one offered.
        WhereCase{"ABrokenFileIsDroppedWhole",
                  {{"@D/celestia.cfg", Configuration("[ \"extras\" ]")},
                   {"@H/.celestia.cfg", "Configuration\n{\n  ExtrasDirectories [ \"~/lost\" ]\n"},
                   {"@H/.celestia-1.7.cfg", Configuration("[ \"~/kept\" ]")}},
                  {"@H/lost"},
                  {},
                  {},
                  {},
                  "@H/.celestia.cfg:2: the '{' here is never closed; Celestia drops this file "
                  "whole\n"
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|missing\n"
                  "  @H/kept|missing\n"
                  "Make the first missing folder in your home folder and write the catalogue "
                  "there with:\n"
                  "  mkdir -p '@H/kept'\n"
                  "  quenbrastile -C '@H/kept'\n"
                  "then restart Celestia.\n"},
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
                  "then restart Celestia.\n"},
        // Each copy Celestia would load, however deep, through a listed
        // folder that is a link; not through a link to a folder inside one.
        WhereCase{"CopiesBelowTheFolders",
                  {{"@D/celestia.cfg", Configuration("[ \"extras\" \"linked\" ]")},
                   {"@D/extras/ring/old/Quenbrastile.ssc", "\"a\" \"Sol/Venus\" { }\n"},
                   {"@T/elsewhere/Quenbrastile.ssc", "\"a\" \"Sol/Venus\" { }\n"}},
                  {},
                  {{"@D/linked", "@T/elsewhere"}, {"@D/extras/inner", "@T/elsewhere"}},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|exists, writable; holds Quenbrastile.ssc\n"
                  "  @D/linked|exists, writable; holds Quenbrastile.ssc\n"
                  "Warning: Celestia loads each copy of Quenbrastile.ssc, and a catalogue written "
                  "into another folder doubles the ring:\n"
                  "  @D/extras/ring/old/Quenbrastile.ssc\n"
                  "  @D/linked/Quenbrastile.ssc\n"
                  "Replace the copy in the first writable folder that holds one with:\n"
                  "  quenbrastile -C '@D/extras/ring/old'\n"
                  "then restart Celestia.\n"},
        // A copy in a folder whose name would drive the terminal is listed
        // spelled out, and neither it nor another folder is offered.
        WhereCase{"ACopyBelowInAFolderNamedToDriveTheTerminal",
                  {{"@D/celestia.cfg", Configuration("\"extras\"")},
                   {"@D/extras/a\x1b[31mb/Quenbrastile.ssc", "\"a\" \"Sol/Venus\" { }\n"}},
                  {},
                  {},
                  {},
                  {},
                  "Celestia reads add-ons from these folders, in this order:\n"
                  "  @D/extras|exists, writable; holds Quenbrastile.ssc\n"
                  "Warning: Celestia loads each copy of Quenbrastile.ssc, and a catalogue written "
                  "into another folder doubles the ring:\n"
                  "  @D/extras/a\\x1b[31mb/Quenbrastile.ssc\n"},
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
                  "then restart Celestia.\n"},
        WhereCase{"NoCelestia",
                  {{"@D/extras/celestia.cfg", Configuration("\"x\"")}},
                  {},
                  {},
                  {},
                  {},
                  "No Celestia was found: none of these folders holds celestia.cfg:\n"
                  "  @D\n"}),
    RowName());

// A folder this user cannot write is said to be so, and the user is shown
// a folder of her own: the lines for the home file she makes, and the
// commands; the program writes none of it itself.
TEST_F(WhereTest, AFolderNotYoursToWriteLeadsToOneOfYourOwn) {
  const WhereCase c{"", {{"@D/celestia.cfg", Configuration("[ \"extras\" ]")}}, {"@D/extras"}};
  ASSERT_NO_FATAL_FAILURE(Stage(c));
  const bool root = geteuid() == 0;
  if (!root) fs::permissions(data_ / "extras", static_cast<fs::perms>(0555));
  const Outcome outcome = Where(c, root ? WithoutRoot() : std::function<int()>());
  if (!root) fs::permissions(data_ / "extras", fs::perms::owner_all);  // to clear away
  if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
  if (outcome.ending == Exited(kCannotReachProgram)) {
    GTEST_SKIP() << "nobody cannot reach the program: a folder above it is closed to others";
  }
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out, Listing("Celestia reads add-ons from these folders, in this order:\n"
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
                                 "then restart Celestia.\n"));
  EXPECT_EQ(EntriesOf(home_), std::vector<std::string>{});
}

// A drop box, a folder one may write and enter but not read, takes the
// catalogue; nothing in it can be looked at, by Celestia either.
TEST_F(WhereTest, ADropBoxIsWritableThoughNotLookedInto) {
  const WhereCase c{"",
                    {{"@D/celestia.cfg", Configuration("[ \"box\" ]")},
                     {"@D/box/Quenbrastile.ssc", "\"a\" \"Sol/Venus\" { }\n"}},
                    {}};
  ASSERT_NO_FATAL_FAILURE(Stage(c));
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(chown((data_ / "box").c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(data_ / "box", static_cast<fs::perms>(0333));
  const Outcome outcome = Where(c, root ? WithoutRoot() : std::function<int()>());
  fs::permissions(data_ / "box", fs::perms::owner_all);  // to clear away
  if (outcome.ending == Exited(kCannotGiveUpRoot)) GTEST_SKIP() << "cannot run as nobody here";
  if (outcome.ending == Exited(kCannotReachProgram)) {
    GTEST_SKIP() << "nobody cannot reach the program: a folder above it is closed to others";
  }
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out, Listing("Celestia reads add-ons from these folders, in this order:\n"
                                 "  @D/box|exists, writable\n"
                                 "Write the catalogue into the first writable one with:\n"
                                 "  quenbrastile -C '@D/box'\n"
                                 "then restart Celestia.\n"));
}

// A configuration naming folder after folder is listed up to a bound, and
// says so, rather than walked through without end.
TEST_F(WhereTest, AnEndlessListOfFoldersIsCut) {
  std::string entries = "[";
  for (int i = 0; i < 5000; ++i) entries += " \"f" + std::to_string(i) + "\"";
  const WhereCase c{"", {{"@D/celestia.cfg", Configuration(entries + " ]")}}, {}};
  ASSERT_NO_FATAL_FAILURE(Stage(c));
  const Outcome outcome = Where(c);
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
            "Celestia's configuration names 5000 add-on folders; only the first 1000 are shown\n");
  EXPECT_NE(outcome.out.find("/data/f999 "), std::string::npos);
  EXPECT_EQ(outcome.out.find("/data/f1000 "), std::string::npos);
}

// Without CELESTIA_DATA_DIR the usual folders are looked at in turn, a
// Flatpak install in the home folder among them.
TEST_F(WhereTest, WithoutADataFolderNamedTheUsualOnesAreLookedAt) {
  for (const char* installed :
       {"/usr/share/celestia/celestia.cfg", "/usr/local/share/celestia/celestia.cfg"}) {
    if (fs::exists(installed)) GTEST_SKIP() << "Celestia is installed here: " << installed;
  }
  const std::string flatpak =
      "@H/.local/share/flatpak/app/space.celestia.Celestia/current/active/files/share/celestia";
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
                             flatpak +
                             "\n"
                             "  /var/lib/flatpak/app/space.celestia.Celestia/current/active/files/"
                             "share/celestia\n"));

  fs::create_directories(Placed(flatpak) + "/extras");
  WriteWholeFile(Placed(flatpak) + "/celestia.cfg", Configuration("[ \"extras\" ]"));
  const Outcome found = run();
  EXPECT_EQ(found.ending, Exited(0)) << found.err;
  EXPECT_EQ(found.out, Placed("Celestia reads add-ons from these folders, in this order:\n"
                              "  " +
                              flatpak +
                              "/extras  exists, writable\n"
                              "Write the catalogue into the first writable one with:\n"
                              "  quenbrastile -C '" +
                              flatpak +
                              "/extras'\n"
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
