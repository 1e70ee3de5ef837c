#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/failure.h"
#include "testing/posix/captured_standard_error.h"

namespace quenbrastile::platform {
namespace {

TEST(ReportOnStandardError, WritesTheWholeLineAsItsBytes) {
  // Long, and with text beyond ASCII: all of it goes out, byte for byte.
  const std::string reason = "Datentr\xc3\xa4ger voll " + std::string(100'000, 'x');
  testing::CapturedStandardError standard_error;
  ReportOnStandardError("cannot write Quenbrastile.ssc: " + reason, TextCharacters::kUtf8);
  EXPECT_EQ(standard_error.Take(), "quenbrastile: cannot write Quenbrastile.ssc: " + reason + "\n");
}

TEST(ReportOnStandardError, SpellsOutWhatTheMessageCarriesFromOutside) {
  // A link's target planted to write the clipboard and clear the screen.
  const std::string message = "cannot replace /x/\x1b]52;c;aGk=\a\x1b[2J/Zo\xc3\xab";
  testing::CapturedStandardError in_utf8;
  ReportOnStandardError(message, TextCharacters::kUtf8);
  EXPECT_EQ(in_utf8.Take(),
            "quenbrastile: cannot replace /x/\\x1b]52;c;aGk=\\x07\\x1b[2J/Zo\xc3\xab\n");
  testing::CapturedStandardError in_ascii;
  ReportOnStandardError(message, TextCharacters::kAscii);
  EXPECT_EQ(in_ascii.Take(),
            "quenbrastile: cannot replace /x/\\x1b]52;c;aGk=\\x07\\x1b[2J/Zo\\xc3\\xab\n");
}

TEST(WriteStandardError, AStreamThatCannotBeWrittenIsToldNotThrown) {
  const int kept = dup(STDERR_FILENO);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(close(STDERR_FILENO), 0);
  errno = 0;
  const bool written = WriteStandardError("lost\n");
  const int error = errno;
  ReportOnStandardError("lost too", TextCharacters::kAscii);  // nothing to tell it on, and no throw
  ASSERT_EQ(dup2(kept, STDERR_FILENO), STDERR_FILENO);
  close(kept);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EBADF);
}

}  // namespace
}  // namespace quenbrastile::platform
