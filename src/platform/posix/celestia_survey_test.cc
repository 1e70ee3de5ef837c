#include "platform/celestia_survey.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

const CopyTest kEveryCatalogue = [](std::string_view) { return true; };

std::vector<std::string> PathsOf(const FolderLook& look) {
  std::vector<std::string> paths;
  for (const Copy& copy : look.copies) paths.push_back(copy.path);
  return paths;
}

// One budget covers every folder of a listing: where it runs out, the walk
// stops, names the folder it was in, and every later folder is left
// unwalked.
TEST(PosixCelestiaSurvey, OneBudgetCoversTheWholeWalkAndSaysWhereItStopped) {
  const testing::TemporaryDirectory dir;
  for (const char* name : {"a/1.ssc", "a/2.ssc", "a/3.ssc", "b/4.ssc"}) {
    Write(dir.path() / name, "x");
  }
  const auto survey = SystemCelestiaSurvey();
  WalkBudget budget;
  budget.entries_left = 5;
  const FolderLook first = survey->LookAt((dir.path() / "a").string(), kEveryCatalogue, budget);
  EXPECT_EQ(first.copies.size(), 3u);
  EXPECT_EQ(budget.stopped_in, "");
  const FolderLook second = survey->LookAt((dir.path() / "b").string(), kEveryCatalogue, budget);
  EXPECT_EQ(second.copies.size(), 1u);
  const FolderLook third = survey->LookAt(dir.path().string(), kEveryCatalogue, budget);
  EXPECT_EQ(budget.stopped_in, dir.path().string());
  EXPECT_LT(third.copies.size(), 4u);
}

// A folder named again, by any name, is known by its identity and not
// walked again.
TEST(PosixCelestiaSurvey, AFolderIsWalkedOnceWhateverNameLeadsToIt) {
  const testing::TemporaryDirectory dir;
  Write(dir.path() / "ring" / "Quenbrastile.ssc", "x");
  fs::create_directory_symlink(dir.path() / "ring", dir.path() / "link");
  const auto survey = SystemCelestiaSurvey();
  WalkBudget budget;
  const FolderLook first = survey->LookAt((dir.path() / "ring").string(), kEveryCatalogue, budget);
  const FolderLook again = survey->LookAt((dir.path() / "link").string(), kEveryCatalogue, budget);
  EXPECT_FALSE(first.walked_before);
  EXPECT_TRUE(again.walked_before);
  ASSERT_TRUE(first.identity && again.identity);
  EXPECT_EQ(*first.identity, *again.identity);
  EXPECT_EQ(first.copies.size(), 1u);
  EXPECT_EQ(again.copies.size(), 0u);
}

// The catalogues Celestia takes, in its order (component by component, so
// "a/" before "a-b/" before "a."), and of each only a bounded head is read.
TEST(PosixCelestiaSurvey, OnlyCataloguesAreLookedAtAndOnlyTheirHeadsRead) {
  const testing::TemporaryDirectory dir;
  const fs::path folder = dir.path() / "extras";
  for (const char* name : {"a.SSC", "a-b/c.ssc", "a/b.Ssc", ".ssc", "a.ssc.bak", "notes.txt"}) {
    Write(folder / name, std::string(3 * kCopyHead, 'x'));
  }
  std::vector<std::size_t> heads;
  const CopyTest is_copy = [&](std::string_view head) {
    heads.push_back(head.size());
    return true;
  };
  WalkBudget budget;
  const FolderLook look = SystemCelestiaSurvey()->LookAt(folder.string(), is_copy, budget);
  const std::string base = folder.string() + "/";
  EXPECT_EQ(PathsOf(look),
            (std::vector<std::string>{base + "a/b.Ssc", base + "a-b/c.ssc", base + "a.SSC"}));
  EXPECT_EQ(heads, (std::vector<std::size_t>{kCopyHead, kCopyHead, kCopyHead}));
}

// The program is named as the user starts it: by its bare name where the
// search path finds this very file by it, else by the path it was run by.
TEST(PosixCelestiaSurvey, TheProgramIsNamedAsTheUserStartsIt) {
  const testing::TemporaryDirectory dir;
  for (const char* name : {"bin/quenbrastile", "build/quenbrastile", "other/quenbrastile"}) {
    Write(dir.path() / name, "#!/bin/sh\n");
    fs::permissions(dir.path() / name, fs::perms::owner_all);
  }
  const std::string bin = (dir.path() / "bin").string();
  const char* old = getenv("PATH");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  const auto survey = SystemCelestiaSurvey();
  const auto named = [&](const std::string& path, const std::string& started_as) {
    setenv("PATH", path.c_str(), 1);
    return survey->ProgramCommand(started_as);
  };
  const std::string in_bin = bin + "/quenbrastile";
  const std::string built = (dir.path() / "build" / "quenbrastile").string();
  EXPECT_EQ(named(bin, "quenbrastile"), "quenbrastile");
  EXPECT_EQ(named("/nowhere:" + bin, in_bin), "quenbrastile");
  EXPECT_EQ(named(bin, built), built);
  // The first the search path finds is another program of that name.
  EXPECT_EQ(named((dir.path() / "other").string() + ":" + bin, in_bin), in_bin);
  EXPECT_EQ(named("", built), built);
  if (saved) {
    setenv("PATH", saved->c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

}  // namespace
}  // namespace quenbrastile::platform
