// What a message shows of a name, a link's target or an argument from
// outside: printable text as typed where the locale's characters are UTF-8,
// and nothing that could steer the terminal, byte for byte.

#include <gtest/gtest.h>
#include <locale.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

// A link's target: a clipboard write (OSC 52) and a screen clear; a folder
// in three scripts; and both.
const std::string kHostileTarget = "/nonexist/\x1b]52;c;aGk=\a\x1b[2J/x";
// The target's final /x is missing here because the message names the folder first, and
// CannotCreate puts /x back where the whole path follows. ESC and BEL become the four characters
// \x1b and \x07, while the printable rest of each sequence stays as it was.
const std::string kHostileShown = "/nonexist/\\x1b]52;c;aGk=\\x07\\x1b[2J";
const std::string kTypedTarget = "/nonexist/Zo\xc3\xab-\xe6\x97\xa5\xe6\x9c\xac/x";

// Takes the folder as already spelled out for the row's locale and uses it twice, so both mentions
// must be escaped alike.
std::string CannotCreate(const std::string& folder) {
  return "quenbrastile: cannot create a new file in folder " + folder + " for " + folder +
         "/x: No such file or directory\n";
}

std::string Answer(const std::string& shown) {
  return "quenbrastile: the answer on line 1 is not a whole number: \"" + shown +
         "\"; no catalogue written\n";
}

struct Shown {
  const char* name;
  std::string target;  // of the link at the catalogue's name; none where empty
  std::vector<std::string> arguments;
  const char* locale;
  int status;
  std::string message;  // standard error, whole
  // Last, so that a row can leave it out: three whole numbers that let the link rows get as far as
  // creating the catalogue. The answer rows replace it.
  std::string input = "1\n1\n1\n";
  // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
  // struct's bytes.
  friend void PrintTo(const Shown& c, std::ostream* out) { *out << c.name; }
};

class AMessage : public PosixEndToEndTest, public ::testing::WithParamInterface<Shown> {};

TEST_P(AMessage, ShowsWhatCameFromOutsideSpelledOut) {
  const Shown& c = GetParam();
  // newlocale returns null where the locale is not installed. The handle only answers that
  // question and is freed at once; the program gets its locale through LC_ALL, which overrides
  // LANG and the other LC_ variables.
  if (const locale_t locale = newlocale(LC_ALL_MASK, c.locale, nullptr)) {
    freelocale(locale);
  } else {
    GTEST_SKIP() << "this system has no " << c.locale << " locale to run the program in";
  }
  // The link has to be there before the run, dangling, since its missing folder is what brings the
  // expected error.
  if (!c.target.empty()) fs::create_symlink(c.target, Catalogue());
  const Outcome outcome =
      RunProgram(dir_.path(), Launch{.input = c.input,
                                     .arguments = c.arguments,
                                     .environment = {std::string("LC_ALL=") + c.locale}});
  EXPECT_EQ(outcome.ending, Exited(c.status));
  EXPECT_EQ(outcome.err, c.message);
  // The last byte, the message's own newline, is left out, so a newline anywhere earlier fails.
  // With nothing on standard error the length wraps to npos and the loop runs over an empty
  // string.
  for (const char byte : outcome.err.substr(0, outcome.err.size() - 1)) {
    // Where char is signed, 0xc3 would be negative and fail the comparison with 0x20. Bytes from
    // 0x80 up pass here, as UTF-8 letters need them; the whole-message comparison judges those.
    const auto b = static_cast<unsigned char>(byte);
    EXPECT_TRUE(b >= 0x20 && b != 0x7f) << "a raw control byte " << int{b} << " in " << outcome.err;
  }
}

const std::string kPwned = "\x1b]0;pwned\a";
const std::string kPwnedShown = "\\x1b]0;pwned\\x07";
const std::string kUsage = "; try 'quenbrastile --help'\n";

// The same typed bytes run under both locales: c3 ab stays a letter in C.UTF-8 and becomes
// \xc3\xab in C. In AHostileAnswer a lone 9b is not valid UTF-8, and c2 9b is valid but encodes
// the control character U+009B, so both are spelled out even in C.UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Messages, AMessage,
    ::testing::Values(
        Shown{"AHostileLinkTarget", kHostileTarget, {}, "C.UTF-8", 1, CannotCreate(kHostileShown)},
        Shown{"AHostileLinkTargetInC", kHostileTarget, {}, "C", 1, CannotCreate(kHostileShown)},
        Shown{"ATypedLinkTargetInUtf8",
              kTypedTarget,
              {},
              "C.UTF-8",
              1,
              CannotCreate("/nonexist/Zo\xc3\xab-\xe6\x97\xa5\xe6\x9c\xac")},
        Shown{"ATypedLinkTargetInC",
              kTypedTarget,
              {},
              "C",
              1,
              CannotCreate("/nonexist/Zo\\xc3\\xab-\\xe6\\x97\\xa5\\xe6\\x9c\\xac")},
        Shown{"AHostileArgument",
              "",
              {kPwned},
              "C.UTF-8",
              2,
              "quenbrastile: extra operand '" + kPwnedShown + "'" + kUsage},
        Shown{"AHostileSeed",
              "",
              {"--seed", kPwned},
              "C",
              2,
              "quenbrastile: invalid seed '" + kPwnedShown +
                  "': a whole number from 0 to 18446744073709551615 is needed" + kUsage},
        Shown{"ATypedArgumentInUtf8",
              "",
              {"--seed", "\xef\xbc\x95"},
              "C.UTF-8",
              2,
              "quenbrastile: invalid seed '\xef\xbc\x95': a whole number from 0 to "
              "18446744073709551615 is needed" +
                  kUsage},
        Shown{"ATypedArgumentInC",
              "",
              {"--Zo\xc3\xab"},
              "C",
              2,
              "quenbrastile: unrecognized argument '--Zo\\xc3\\xab'" + kUsage},
        Shown{"AHostileAnswer",
              "",
              {},
              "C.UTF-8",
              1,
              Answer("\\x1b[2J\\x9b\\xc2\\x9b"),
              "\x1b[2J\x9b\xc2\x9b\n"},
        Shown{"ATypedAnswerInUtf8", "", {}, "C.UTF-8", 1, Answer("Zo\xc3\xab"), "Zo\xc3\xab\n"},
        Shown{"ATypedAnswerInC", "", {}, "C", 1, Answer("Zo\\xc3\\xab"), "Zo\xc3\xab\n"}),
    RowName());

}  // namespace
}  // namespace quenbrastile::testing
