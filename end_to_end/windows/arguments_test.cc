// The command line as typed in UTF-16, whatever the system's code page: an
// argument beyond it is seen, and quoted, as itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "end_to_end/windows/harness.h"

namespace quenbrastile::testing {
namespace {

const std::string kUsage = "; try 'quenbrastile --help'\n";

struct Typed {
  const char* name;
  std::vector<std::string> arguments;
  std::string err;  // standard error, a pipe, in UTF-8
  friend void PrintTo(const Typed& c, std::ostream* out) { *out << c.name; }
};

class ATypedArgument : public EndToEndTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(ATypedArgument, IsSeenAndQuotedAsTyped) {
  const Typed& c = GetParam();
  const Outcome outcome = RunProgram(dir_.path(), "5\n9000\n10000\n", c.arguments);
  EXPECT_EQ(outcome.ending, Exited(2));
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_TRUE(DirectoryEntries().empty()) << "it ran";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ATypedArgument,
    ::testing::Values(
        // A full-width digit, which a code page may turn into a plain 5.
        Typed{"AFullWidthDigit",
              {"--seed", "\xef\xbc\x95"},
              "quenbrastile: invalid seed \"\xef\xbc\x95\": a whole number from 0 to "
              "18446744073709551615 is needed" +
                  kUsage},
        Typed{"ANameInTwoScripts",
              {"Zo\xc3\xab-\xe6\x97\xa5\xe6\x9c\xac"},
              "quenbrastile: extra operand \"Zo\xc3\xab-\xe6\x97\xa5\xe6\x9c\xac\"" + kUsage},
        Typed{"AControlCharacter",
              {"--\x1b]0;pwned\x07"},
              "quenbrastile: unrecognized argument \"--\\x1b]0;pwned\\x07\"" + kUsage},
        // What a Windows user types: a path with its backslashes, and one
        // with a backslash before the closing quote, as the harness puts
        // each argument in quotes: "C:\Celestia\extras\" keeps the quote.
        Typed{"AWindowsPath",
              {"C:\\Celestia\\extras"},
              "quenbrastile: extra operand \"C:\\Celestia\\extras\"" + kUsage},
        Typed{"AFolderEndingInAQuote",
              {"-C", "C:\\Celestia\\extras\\"},
              "quenbrastile: folder \"C:\\Celestia\\extras\\x22\" ends in a double quote: a "
              "backslash just before the closing quote keeps the quote; drop that backslash" +
                  kUsage}),
    RowName());

// A folder named beyond the code page is the folder the user typed, both to
// write in and to name in a message.
TEST_F(EndToEndTest, AFolderNamedBeyondTheCodePageIsTheOneTyped) {
  const std::string name = "Zo\xc3\xab-\xe6\x97\xa5\xe6\x9c\xac";
  const std::filesystem::path folder = dir_.path() / std::u8string(name.begin(), name.end());
  // Wine names the folder on its Unix side in the locale's characters.
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  if (error) {
    GTEST_SKIP() << "Wine cannot name the folder in this locale (" << error.message()
                 << "); a UTF-8 one, LC_ALL=C.UTF-8, lets it";
  }
  const Outcome written =
      RunProgram(dir_.path(), Launch{.input = "20\n9000\n10000\n", .arguments = {"-C", name}});
  EXPECT_EQ(written.ending, Exited(0)) << written.err;
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(folder / "Quenbrastile.ssc"), 20, 9000, 10000), "");

  const std::string missing = name + "-missing";
  const Outcome refused =
      RunProgram(dir_.path(), Launch{.input = "20\n9000\n10000\n", .arguments = {"-C", missing}});
  EXPECT_EQ(refused.ending, Exited(1));
  EXPECT_EQ(refused.err.rfind("quenbrastile: cannot write in folder " + missing + ": ", 0), 0u)
      << refused.err;
}

}  // namespace
}  // namespace quenbrastile::testing
