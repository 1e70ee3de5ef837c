// The command line as typed in UTF-16, whatever the system's code page: an
// argument beyond it is seen, and quoted, as itself.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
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
              "quenbrastile: invalid seed '\xef\xbc\x95': a whole number from 0 to "
              "18446744073709551615 is needed" +
                  kUsage},
        Typed{"ANameInTwoScripts",
              {"Zo\xc3\xab-\xe6\x97\xa5\xe6\x9c\xac"},
              "quenbrastile: extra operand 'Zo\xc3\xab-\xe6\x97\xa5\xe6\x9c\xac'" + kUsage},
        Typed{"AControlCharacter",
              {"--\x1b]0;pwned\x07"},
              "quenbrastile: unrecognized argument '--\\x1b]0;pwned\\x07'" + kUsage}),
    RowName());

}  // namespace
}  // namespace quenbrastile::testing
