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

}  // namespace
}  // namespace quenbrastile::testing
