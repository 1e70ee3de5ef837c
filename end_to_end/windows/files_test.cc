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

// The manifest Windows reads before starting the program: long paths, and
// the systems it was made for, so that none of them runs it in an older
// system's ways.
TEST(Executable, CarriesItsManifest) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"quenbrastile.exe";
  const HMODULE program = LoadLibraryExW(path.c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << "cannot open the program, error " << GetLastError();
  const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const HGLOBAL loaded = LoadResource(program, found);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(program, found));
  FreeLibrary(program);
  for (const char* part : {
           "<ws2:longPathAware>true</ws2:longPathAware>",
           "<requestedExecutionLevel level=\"asInvoker\"",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // Windows 10 and 11
           "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // Windows 7
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part << " missing from\n" << manifest;
  }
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
