/*
 * Checks ReadConfiguration through its result alone, with texts built in memory and no files. One
 * table of well-formed texts fixes which folders come out, one of broken texts fixes the line and
 * wording of the problem, and a last test goes to the limits of nesting and length. Since problems
 * are compared word for word, a changed message in the parser needs its row changed too.
 */
#include "celestia_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenbrastile {
namespace {

using Entries = std::vector<std::string>;

TEST(ReadConfiguration, TakesTheAddOnFoldersFromAWellFormedFile) {
  // Several rows work by what would go wrong otherwise. In "what follows the block", the `@@` is
  // no token at all and would drop the file if it were reached. In "comments everywhere", `a#b`
  // shows that `#` starts no comment inside quotes. The inner ExtrasDirectories goes through the
  // same ReadTable as the outer one, but with no result to fill.
  const struct {
    const char* name;
    std::string text;
    Entries entries;
  } cases[] = {
      {"the shipped form",
       "# Celestia's own\nConfiguration\n{\n  StarDatabase \"data/stars.dat\"\n"
       "  FaintestVisibleMagnitude 6.0\n  ExtrasDirectories [ \"extras-standard\" \"extras\" ]\n"
       "  RotateAcceleration 120.0\n}\n",
       {"extras-standard", "extras"}},
      {"a single string", "Configuration { ExtrasDirectories \"~/addons\" }", {"~/addons"}},
      {"no entry at all", "Configuration { LogSize 50 }", {}},
      {"comments everywhere",
       "Configuration # a\n{ # b\n ExtrasDirectories # c\n [ # d\n \"a#b\" # e\n ] }",
       {"a#b"}},
      {"nested tables, units, booleans and numbers of every form",
       "Configuration { Sub { A [ 1 -2.5 +3e-4 .5 ] B true } Radius <km> 6371 "
       "ExtrasDirectories [ \"x\" ] C false }",
       {"x"}},
      {"signed exponents in values",
       "Configuration { Damping 1e-5 Scale 2E+3 ExtrasDirectories [ \"x\" ] }",
       {"x"}},
      {"escapes in a string",
       R"(Configuration { ExtrasDirectories [ "a\"b" "c\\d" ] })",
       {"a\"b", "c\\d"}},
      {"an array ends at its first value that is not a string",
       "Configuration { ExtrasDirectories [ \"kept\" 5 \"dropped\" ] }",
       {"kept"}},
      {"a key given twice keeps its first value",
       "Configuration { ExtrasDirectories \"first\" ExtrasDirectories \"second\" }",
       {"first"}},
      {"an ExtrasDirectories inside another table is not Celestia's",
       "Configuration { Other { ExtrasDirectories \"inner\" } }",
       {}},
      {"what follows the block is never read",
       "Configuration { ExtrasDirectories \"a\" } }}} @@",
       {"a"}},
      {"an empty array", "Configuration { ExtrasDirectories [ ] }", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigurationRead read = ReadConfiguration(c.text);
    EXPECT_FALSE(read.dropped) << read.problem_line << ": " << read.problem;
    EXPECT_EQ(read.extras_directories, c.entries);
  }
}

// A file Celestia refuses is dropped whole: none of its entries count, even
// those before the fault, and the line named is where the fault is.
TEST(ReadConfiguration, DropsABrokenFileWholeNamingTheLine) {
  const struct {
    // An owning string, not a C string, because one row holds a NUL byte. That row gives its
    // length, 24, which ends the text with the NUL itself.
    std::string text;
    int line;
    std::string problem;
  } cases[] = {
      {"Configuration\n{\n  ExtrasDirectories [ \"a\" ]\n", 2, "the '{' here is never closed"},
      {"Configuration {\n ExtrasDirectories [ \"a\"\n", 2, "the '[' here is never closed"},
      {"Config { }", 1, "'Configuration' expected"},
      {"", 1, "'Configuration' expected"},
      {"Configuration\n\n[ ]", 3, "'{' expected"},
      {"Configuration {\n ExtrasDirectories \"a\n\n", 2, "a string that is never closed"},
      {"Configuration {\n ExtrasDirectories [ \"a\" ]\n Bad \"x\\q\" }", 3,
       "unknown escape '\\q' in a string"},
      {"Configuration {\n \"a\" \"b\" }", 2, "a key's name expected"},
      {"Configuration {\n Key maybe }", 2, "a value expected, not 'maybe'"},
      {"Configuration {\n Key $(rm -rf ~) }", 2, "unexpected character '$'"},
      {"Configuration {\n Key \x01 }", 2, "unexpected byte 0x01"},
      {std::string("Configuration {\n Key \"a\0b\" }", 24), 2, "a NUL byte in a string"},
      {"Configuration { Key - }", 1, "a number without digits"},
      {"Configuration { Key <km 5 ", 1, "'>' expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ConfigurationRead read = ReadConfiguration(c.text);
    EXPECT_TRUE(read.dropped);
    EXPECT_EQ(read.problem_line, c.line);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_TRUE(read.extras_directories.empty());
  }
}

// Nesting a hostile file could use to exhaust the stack is refused, and a
// huge value is read in one pass.
TEST(ReadConfiguration, SurvivesHostileNestingAndSizes) {
  // The brackets are balanced, so depth is the one thing wrong. The first `[` is read at depth 1
  // and the 65th at depth 65, where the reading stops.
  const std::string deep =
      "Configuration { K " + std::string(100000, '[') + std::string(100000, ']') + " }";
  const ConfigurationRead nested = ReadConfiguration(deep);
  EXPECT_TRUE(nested.dropped);
  EXPECT_EQ(nested.problem, "values nested too deep");

  // The 64 bytes taken off leave room for the 38 around the entry, so the whole text stays 26
  // bytes below kLongestConfiguration.
  const std::string long_entry(kLongestConfiguration - 64, 'x');
  const ConfigurationRead huge =
      ReadConfiguration("Configuration { ExtrasDirectories \"" + long_entry + "\" }");
  EXPECT_FALSE(huge.dropped);
  EXPECT_EQ(huge.extras_directories, Entries{long_entry});
}

}  // namespace
}  // namespace quenbrastile
