// What only Windows files have, run against the built program.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "end_to_end/windows/harness.h"

namespace quenbrastile::testing {
namespace {

TEST_F(EndToEndTest, AReadOnlyCatalogueComesBackReadOnly) {
  PutEarlierCatalogue();
  const std::wstring catalogue = Catalogue().wstring();
  ASSERT_TRUE(SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_READONLY));
  const Outcome outcome = RunProgram(dir_.path(), "20\n9000\n10000\n");
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 20, 9000, 10000), "");
  const DWORD attributes = GetFileAttributesW(catalogue.c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << "the read-only mark was lost";
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  SetFileAttributesW(catalogue.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}

// Answers as Windows programs write them: Notepad's "Unicode" in either byte
// order, CRLF line ends, and a Ctrl-Z that ends a file as `copy` leaves it.
TEST_F(EndToEndTest, AnswersFilesAreReadAsWindowsWritesThem) {
  const auto utf16 = [](const std::string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xfe\xff" : "\xff\xfe";
    for (const char c : text) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  const struct {
    const char* name;
    std::string input;
    std::string err;  // "" for a catalogue of 7 entries from 1 to 2
  } cases[] = {
      {"UTF-16, little-endian", utf16("7\r\n1\r\n2\r\n", false), ""},
      {"UTF-16, big-endian", utf16("7\r\n1\r\n2\r\n", true), ""},
      {"a Ctrl-Z at the end", "7\r\n1\r\n2\r\n\x1a", ""},
      {"a Ctrl-Z before the last answer",
       "7\r\n1\r\n\x1a"
       "2\r\n",
       "quenbrastile: input ended with no answer to \"SemiMajorAxis maximum\"; no catalogue "
       "written\n"},
      {"a blank CRLF line", "7\r\n\r\n2\r\n",
       "quenbrastile: the answer on line 2 is not a whole number: \"\"; no catalogue written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutEarlierCatalogue();
    const Outcome outcome = RunProgram(dir_.path(), c.input);
    EXPECT_EQ(outcome.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(outcome.ending, Exited(0));
      EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 7, 1, 2), "");
    } else {
      EXPECT_EQ(outcome.ending, Exited(1));
      EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
    }
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
}

}  // namespace
}  // namespace quenbrastile::testing
