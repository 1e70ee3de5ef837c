#include "where.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/celestia_survey.h"

namespace quenbrastile {
namespace {

using platform::Copy;
using platform::FolderLook;
using platform::TextFile;

// A Windows machine as the listing sees it, where what only an
// administrator may write cannot be staged under a test's own account: a
// data folder with its configuration, and each folder's look as given.
class FakeWindows final : public platform::CelestiaSurvey {
 public:
  FakeWindows(std::string configuration, std::map<std::string, FolderLook> folders)
      : configuration_(std::move(configuration)), folders_(std::move(folders)) {}

  bool OnWindows() const override { return true; }
  std::optional<std::string> Variable(std::string_view name) override {
    if (name == "USERPROFILE") return std::string(kHome);
    return std::nullopt;
  }
  std::vector<std::string> DataFolders() override { return {std::string(kData)}; }
  bool InsideAnInstallation(std::string_view) const override { return false; }
  std::string Home() override { return std::string(kHome); }
  std::string Join(std::string_view folder, std::string_view name) const override {
    return std::string(folder) + "\\" + std::string(name);
  }
  TextFile ReadTextFile(const std::string& path, std::size_t) override {
    TextFile file;
    if (path == Join(kData, "celestia.cfg")) {
      file.state = TextFile::State::kRead;
      file.text = configuration_;
    }
    return file;
  }
  FolderLook LookAt(const std::string& folder, const platform::CopyTest&,
                    platform::WalkBudget& budget) override {
    if (folder == stop_in) budget.stopped_in = folder;
    const auto found = folders_.find(folder);
    return found == folders_.end() ? FolderLook{} : found->second;
  }
  std::string RefusalToWrite(const std::string&, std::string_view) override { return {}; }
  std::string ProgramCommand(std::string_view started_as) override {
    return std::string(started_as);
  }

  static constexpr std::string_view kData = "C:\\Program Files\\Celestia";
  static constexpr std::string_view kHome = "C:\\Users\\ada";
  std::string stop_in;

 private:
  std::string configuration_;
  std::map<std::string, FolderLook> folders_;
};

FolderLook Look(FolderLook::State state, std::uint64_t id, std::vector<Copy> copies = {}) {
  return {state, platform::FileIdentity{1, id}, false, std::move(copies)};
}

// A copy in the install folder, which takes an administrator, and one of
// the user's own: the first removed from an administrator's Command Prompt,
// the user's replaced; the commands in Command Prompt's quoting.
TEST(WhereListing, OnWindowsACopyOnlyAnAdministratorMayRemoveIsRemovedFromTheirPrompt) {
  const std::string extras = "C:\\Program Files\\Celestia\\extras";
  const std::string mine = "C:\\Users\\ada/mine";  // `~/` as Celestia expands it
  FakeWindows system("Configuration { ExtrasDirectories [ \"extras\" \"~/mine\" ] }",
                     {{extras, Look(FolderLook::State::kNotWritable, 1,
                                    {{extras + "\\Quenbrastile.ssc", {1, 10}, false, {}}})},
                      {mine, Look(FolderLook::State::kWritable, 2,
                                  {{mine + "\\Quenbrastile.ssc", {1, 20}, true, {}}})}});
  EXPECT_EQ(WhereListing(system, platform::TextCharacters::kUtf8, "quenbrastile.exe"),
            "Celestia reads add-ons from these folders, in this order:\n"
            "  C:\\Program Files\\Celestia\\extras  exists, not writable by you; holds a copy\n"
            "  C:\\Users\\ada/mine                 exists, writable; holds a copy\n"
            "Celestia would show the ring 2 times:\n"
            "  C:\\Program Files\\Celestia\\extras\\Quenbrastile.ssc\n"
            "  C:\\Users\\ada/mine\\Quenbrastile.ssc\n"
            "From an administrator's Command Prompt, as the folder is not yours to write:\n"
            "  del \"C:\\Program Files\\Celestia\\extras\\Quenbrastile.ssc\"\n"
            "Replace the copy in the first writable folder that holds one with:\n"
            "  quenbrastile.exe -C \"C:\\Users\\ada/mine\"\n"
            "then restart Celestia.\n");
}

// Where the walk's budget runs out, one line says where it stopped.
TEST(WhereListing, AWalkOutOfBudgetSaysWhereItStopped) {
  const std::string extras = "C:\\Program Files\\Celestia\\extras";
  FakeWindows system("Configuration { ExtrasDirectories \"extras\" }",
                     {{extras, Look(FolderLook::State::kWritable, 1)}});
  system.stop_in = extras;
  const std::string listing = WhereListing(system, platform::TextCharacters::kUtf8, "q.exe");
  EXPECT_EQ(listing.substr(0, listing.find("Celestia reads")),
            "The look for copies stopped in C:\\Program Files\\Celestia\\extras, past 200000 "
            "entries or 5 seconds in all; copies beyond it are not counted\n");
}

}  // namespace
}  // namespace quenbrastile
