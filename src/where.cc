#include "where.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "add_on_folder.h"
#include "catalogue_name.h"
#include "celestia_configuration.h"

namespace quenbrastile {

namespace {

using platform::Copy;
using platform::FileIdentity;
using platform::FolderLook;
using platform::TextFile;

// The files Celestia reads, in its order; all but the first in the home
// folder, each merged into what came before.
std::vector<std::string> ConfigurationFiles(platform::CelestiaSurvey& system,
                                            const std::optional<std::string>& data_folder,
                                            const std::string& home) {
  std::vector<std::string> files;
  if (data_folder) files.push_back(system.Join(*data_folder, "celestia.cfg"));
  if (!home.empty()) {
    files.push_back(system.Join(home, ".celestia.cfg"));
    files.push_back(system.Join(home, ".celestia-1.7.cfg"));
    files.push_back(system.Join(system.Join(home, ".celestia"), "celestia.cfg"));
  }
  return files;
}

bool IsFullPath(std::string_view path, bool windows) {
  if (!windows) return path.starts_with('/');
  return path.starts_with("\\\\") ||
         (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
}

// This program's catalogue, by what it holds: its first entry, after any
// blank or comment lines a user put before it.
bool IsCopy(std::string_view head) {
  if (head.starts_with("\xef\xbb\xbf")) head.remove_prefix(3);
  for (;;) {
    const std::size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    head.remove_prefix(start);
    if (!head.starts_with('#')) break;
    const std::size_t end = head.find('\n');
    if (end == std::string_view::npos) return false;
    head.remove_prefix(end);
  }
  return head.starts_with("\"ring-asteroid 1\" \"Sol/Venus\"");
}

// The columns a character takes on the screen: none for a combining mark,
// two for an East Asian wide one, else one.
int Columns(char32_t c) {
  if ((c >= 0x300 && c <= 0x36f) || c == 0x200b) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) ||
                    (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
                    (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
                    (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1faff) ||
                    (c >= 0x20000 && c <= 0x3fffd);
  return wide ? 2 : 1;
}

// The width of text as ShownText gives it (valid UTF-8).
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3fu >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    width += static_cast<std::size_t>(Columns(c));
    i += length;
  }
  return width;
}

// Whether a path has a `..` component, which may lead out of the folder
// it starts in.
bool ClimbsOut(std::string_view path, bool windows) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find_first_of(windows ? "\\/" : "/", start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

struct Listed {
  std::string entry;   // as the configuration file has it
  std::string source;  // the configuration file that names it
  std::string folder;
  FolderLook look;
  std::optional<std::size_t> same_as;  // the earlier row of the same folder
  std::string refusal;                 // why a run would not write there, if it would not
};

// One file Celestia loads, each time it loads it.
struct Load {
  const Copy* copy;
  const Listed* through;
  bool again;  // the same file loaded before, through another row
};

class Listing {
 public:
  Listing(platform::CelestiaSurvey& system, platform::TextCharacters characters,
          std::string program)
      : system_(system),
        characters_(characters),
        windows_(system.OnWindows()),
        program_(std::move(program)) {}

  std::string Make();

 private:
  std::string Shown(std::string_view name) const { return platform::ShownText(name, characters_); }
  // Whether a name may be offered in a command: nothing in it would steer a
  // terminal, in whatever locale it is shown; decided on its bytes alone.
  static bool Offerable(std::string_view name) {
    return platform::ShownText(name, platform::TextCharacters::kUtf8) == name;
  }
  std::string Command(std::string_view folder) const {
    return QuotedProgram() + " -C " + QuotedForShell(folder, windows_);
  }
  std::string QuotedProgram() const {
    return program_.find_first_of(" '\"\\$`!*?[]()&;|<>#~") == std::string::npos
               ? program_
               : QuotedForShell(program_, windows_);
  }
  std::string MakeAndWrite(std::string_view folder) const {
    return std::string(windows_ ? "mkdir " : "mkdir -p ") + QuotedForShell(folder, windows_) +
           "\n  " + Command(folder) + "\n";
  }
  std::string Remove(std::string_view path) const {
    return (windows_ ? "del " : "rm -- ") + QuotedForShell(path, windows_) + "\n";
  }
  // Each of `commands` (its line end included) as root or an administrator.
  std::string AsAdministrator(const std::vector<std::string>& commands) const;

  void ReadConfigurations(const std::optional<std::string>& data_folder);
  void LookAtFolders();
  std::string Rows() const;
  bool Skipped(const Copy& copy) const {
    return std::find(skipped_.begin(), skipped_.end(), copy.path) != skipped_.end();
  }
  bool Writable(const Listed& one, const std::optional<std::string>& data_folder) const;
  std::string Advice(const std::vector<Load>& loads,
                     const std::optional<std::string>& data_folder) const;
  std::string NothingLoadedAdvice(const std::optional<std::string>& data_folder) const;
  std::string OwnFolderAdvice(bool none_listed) const;

  platform::CelestiaSurvey& system_;
  platform::TextCharacters characters_;
  bool windows_;
  std::string program_;
  std::string home_;
  bool home_file_exists_ = false;
  std::string text_;
  std::vector<Listed> listed_;
  std::vector<std::string> skipped_;  // full paths SkipExtras names
};

std::string StateText(const FolderLook& look) {
  switch (look.state) {
    case FolderLook::State::kMissing:
      return "missing";
    case FolderLook::State::kNotAFolder:
      return "not a folder";
    case FolderLook::State::kWritable:
      return "exists, writable";
    case FolderLook::State::kNotWritable:
      break;
  }
  return "exists, not writable by you";
}

std::string Listing::AsAdministrator(const std::vector<std::string>& commands) const {
  std::string text = windows_
                         ? "From an administrator's Command Prompt, as the folder is not yours "
                           "to write:\n"
                         : "As root, as the folder is not yours to write:\n";
  for (const std::string& command : commands) text += (windows_ ? "  " : "  sudo ") + command;
  return text;
}

void Listing::ReadConfigurations(const std::optional<std::string>& data_folder) {
  const EntryHabits habits = windows_ ? EntryHabits::kWindows : EntryHabits::kPosix;
  // `~` and $HOME stand for the home folder Celestia takes, set or not.
  const VariableLookup variable = [this](std::string_view name) -> std::optional<std::string> {
    if (auto value = system_.Variable(name)) return value;
    if (name == (windows_ ? "USERPROFILE" : "HOME") && !home_.empty()) return home_;
    return std::nullopt;
  };
  const std::vector<std::string> files = ConfigurationFiles(system_, data_folder, home_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const TextFile file = system_.ReadTextFile(path, kLongestConfiguration);
    if (i == (data_folder ? 1u : 0u)) home_file_exists_ = file.state != TextFile::State::kMissing;
    switch (file.state) {
      case TextFile::State::kMissing:
        continue;
      case TextFile::State::kUnreadable:
        text_ += Shown(path) + ": cannot be read: " + file.reason + "; left out\n";
        continue;
      case TextFile::State::kTooLarge:
        text_ += Shown(path) + ": larger than " + std::to_string(kLongestConfiguration >> 20) +
                 " MiB; left out\n";
        continue;
      case TextFile::State::kRead:
        break;
    }
    const ConfigurationRead read = ReadConfiguration(file.text);
    if (read.dropped) {
      text_ += Shown(path) + ":" + std::to_string(read.problem_line) + ": " + Shown(read.problem) +
               "; Celestia drops this file whole\n";
    }
    const std::string base = data_folder.value_or("");
    for (const std::string& entry : read.extras_directories) {
      std::string folder = AddOnFolder(entry, base, variable, habits);
      // Without Celestia there is no folder to take a relative entry from.
      if (!data_folder && !IsFullPath(folder, windows_)) continue;
      listed_.push_back({entry, path, std::move(folder), {}, {}});
    }
    for (const std::string& entry : read.skip_extras) {
      skipped_.push_back(AddOnFolder(entry, base, variable, habits));
    }
  }
}

void Listing::LookAtFolders() {
  // More than any configuration names: a hostile one is not walked through
  // folder after folder.
  constexpr std::size_t kMostFolders = 1000;
  if (listed_.size() > kMostFolders) {
    text_ += "Celestia's configuration names " + std::to_string(listed_.size()) +
             " add-on folders; only the first " + std::to_string(kMostFolders) + " are shown\n";
    listed_.resize(kMostFolders);
  }
  platform::WalkBudget budget;
  for (std::size_t i = 0; i < listed_.size(); ++i) {
    Listed& one = listed_[i];
    one.look = system_.LookAt(one.folder, IsCopy, budget);
    if (!one.look.identity) continue;
    if (one.look.state == FolderLook::State::kWritable) {
      one.refusal = system_.RefusalToWrite(one.folder, kCatalogueFileName);
    }
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      const Listed& first = listed_[earlier];
      if (first.look.identity != one.look.identity) continue;
      // The same files, reached by this row's name.
      one.same_as = earlier;
      one.look.copies = first.look.copies;
      for (Copy& copy : one.look.copies) {
        std::string_view rest = std::string_view(copy.path).substr(first.folder.size());
        while (rest.starts_with('/') || (windows_ && rest.starts_with('\\'))) rest.remove_prefix(1);
        copy.path = system_.Join(one.folder, rest);
      }
      break;
    }
  }
  if (!budget.stopped_in.empty()) {
    text_ += "The look for copies stopped in " + Shown(budget.stopped_in) + ", past " +
             std::to_string(platform::kMostEntriesWalked) + " entries or " +
             std::to_string(platform::kLongestWalk.count()) +
             " seconds in all; copies beyond it are not counted\n";
  }
}

std::string Listing::Rows() const {
  if (listed_.empty()) return "Celestia's configuration names no add-on folder.\n";
  std::string text = "Celestia reads add-ons from these folders, in this order:\n";
  std::size_t widest = 0;
  for (const Listed& one : listed_) widest = std::max(widest, DisplayWidth(Shown(one.folder)));
  for (const Listed& one : listed_) {
    const std::string name = Shown(one.folder);
    std::string state = StateText(one.look);
    if (one.same_as) {
      state += "; the same folder as " + Shown(listed_[*one.same_as].folder) + ", named again by " +
               Shown(one.source);
    } else if (const std::size_t n = static_cast<std::size_t>(
                   std::count_if(one.look.copies.begin(), one.look.copies.end(),
                                 [this](const Copy& copy) { return !Skipped(copy); }));
               n > 0) {
      state += n == 1 ? "; holds a copy" : "; holds " + std::to_string(n) + " copies";
    }
    text += "  " + name + std::string(widest - DisplayWidth(name) + 2, ' ') + state + "\n";
  }
  std::string refused;
  for (const Listed& one : listed_) {
    // A refusal at a copy's own name is told with the copies.
    const bool at_a_copy =
        std::any_of(one.look.copies.begin(), one.look.copies.end(),
                    [&](const Copy& copy) { return copy.refusal == one.refusal; });
    if (!one.refusal.empty() && !one.same_as && !at_a_copy) {
      refused += "  " + Shown(one.refusal) + "\n";
    }
  }
  if (!refused.empty()) text += "Not offered, as a run would not write there:\n" + refused;
  return text;
}

// A folder the listing may offer to write into: one the user can write,
// whose name is safe to paste, that the run would enter, and that belongs
// to no one else: neither Celestia's own content nor an installation.
bool Listing::Writable(const Listed& one, const std::optional<std::string>& data_folder) const {
  if (one.look.state != FolderLook::State::kWritable || !Offerable(one.folder)) return false;
  if (data_folder && one.folder == system_.Join(*data_folder, "extras-standard")) return false;
  if (system_.InsideAnInstallation(one.folder)) return false;
  return one.refusal.empty();
}

std::string Listing::OwnFolderAdvice(bool none_listed) const {
  const std::string folder = system_.Join(system_.Join(home_, ".celestia"), "extras");
  const std::string file = system_.Join(home_, ".celestia.cfg");
  constexpr std::string_view kLine = "ExtrasDirectories [ \"~/.celestia/extras\" ]";
  // A folder the user could write but is not offered is another's, or
  // Celestia's own, not one she cannot write.
  const bool any_writable = std::any_of(listed_.begin(), listed_.end(), [](const Listed& one) {
    return one.look.state == FolderLook::State::kWritable;
  });
  std::string advice = none_listed    ? "For a folder of your own, "
                       : any_writable ? "None of them is one to write the catalogue into. For a "
                                        "folder of your own, "
                                      : "None of them can be written by you. For a folder of "
                                        "your own, ";
  if (home_file_exists_) {
    advice += "add this line inside the braces of " + Shown(file) +
              " (or the folder to the list it has):\n\n  " + std::string(kLine) + "\n\n";
  } else {
    advice += "put these lines in " + Shown(file) + ":\n\n  Configuration\n  {\n    " +
              std::string(kLine) + "\n  }\n\n";
  }
  return advice + "then make the folder and write the catalogue there with:\n  " +
         MakeAndWrite(folder);
}

std::string Listing::NothingLoadedAdvice(const std::optional<std::string>& data_folder) const {
  const auto writable = std::find_if(listed_.begin(), listed_.end(),
                                     [&](const Listed& one) { return Writable(one, data_folder); });
  if (writable != listed_.end()) {
    return "Write the catalogue into the first writable one with:\n  " + Command(writable->folder) +
           "\nthen restart Celestia.\n";
  }
  // Named already, only not made yet: the configuration needs nothing. One
  // in the home folder (reached without `..`) the user may make; the data
  // folder's `extras` where the data folder can be written.
  const std::string home_prefix = home_.empty() ? std::string() : system_.Join(home_, "");
  const bool data_folder_writable =
      data_folder && !system_.InsideAnInstallation(*data_folder) &&
      system_.RefusalToWrite(*data_folder, "extras").empty() && [&] {
        platform::WalkBudget none;  // its state alone: nothing in it is walked
        none.entries_left = 0;
        return system_.LookAt(*data_folder, IsCopy, none).state == FolderLook::State::kWritable;
      }();
  const auto mine = std::find_if(listed_.begin(), listed_.end(), [&](const Listed& one) {
    if (one.look.state != FolderLook::State::kMissing || !Offerable(one.folder)) return false;
    if (data_folder_writable && one.folder == system_.Join(*data_folder, "extras")) return true;
    const std::string_view below =
        std::string_view(one.folder).substr(std::min(one.folder.size(), home_prefix.size()));
    return !home_prefix.empty() && one.folder.starts_with(home_prefix) && !below.empty() &&
           !ClimbsOut(below, windows_);
  });
  if (mine != listed_.end()) {
    const bool in_home =
        !data_folder_writable || mine->folder != system_.Join(*data_folder, "extras");
    return std::string(in_home ? "Make the first missing folder in your home folder"
                               : "Make the data folder's extras folder") +
           " and write the catalogue there with:\n  " + MakeAndWrite(mine->folder) +
           "then restart Celestia.\n";
  }
  if (!data_folder || home_.empty() || !Offerable(home_)) return {};
  return OwnFolderAdvice(listed_.empty()) + "then restart Celestia.\n";
}

std::string Listing::Advice(const std::vector<Load>& loads,
                            const std::optional<std::string>& data_folder) const {
  if (loads.empty()) return NothingLoadedAdvice(data_folder);
  // The copy that stays: the first in a folder the user can write, else the
  // one Celestia reads first; never a second copy beside one the user
  // cannot remove.
  const auto mine = [&](const Copy& copy) {
    return copy.in_writable_folder && copy.refusal.empty() && Offerable(copy.path);
  };
  const auto first_mine =
      std::find_if(loads.begin(), loads.end(), [&](const Load& load) { return mine(*load.copy); });
  const Copy& first = first_mine != loads.end() ? *first_mine->copy : *loads.front().copy;
  const std::string folder = first.path.substr(0, first.path.find_last_of(windows_ ? "\\/" : "/"));
  // The run replaces the copy of the catalogue's own name there; every other
  // copy goes, whatever its name.
  const std::string replaced = system_.Join(folder, kCatalogueFileName);
  const auto kept = std::find_if(loads.begin(), loads.end(),
                                 [&](const Load& load) { return load.copy->path == replaced; });
  std::string text;
  std::string removals, refused, entries;
  std::vector<std::string> as_root;
  const auto not_offered = [&](const Copy& copy) {
    if (!copy.refusal.empty()) return "  " + Shown(copy.refusal) + "\n";
    if (!Offerable(copy.path)) return "  " + Shown(copy.path) + ": its name is not safe to paste\n";
    return std::string();
  };
  std::set<FileIdentity> seen;
  if (kept != loads.end()) seen.insert(kept->copy->identity);
  // The one that would stay, where nothing can be offered for it.
  refused = not_offered(first);
  if (!refused.empty()) seen.insert(first.identity);
  for (const Load& load : loads) {
    if (load.again) {
      const std::string line = "  " + Shown(load.through->source) + ": the entry \"" +
                               Shown(load.through->entry) + "\"\n";
      if (entries.find(line) == std::string::npos) entries += line;
      continue;
    }
    if (!seen.insert(load.copy->identity).second) continue;
    const Copy& copy = *load.copy;
    if (const std::string why = not_offered(copy); !why.empty()) {
      refused += why;
    } else if (copy.in_writable_folder) {
      removals += "  " + Remove(copy.path);
    } else {
      as_root.push_back(Remove(copy.path));
    }
  }
  if (!removals.empty()) text += "Remove the others with:\n" + removals;
  if (!as_root.empty()) text += AsAdministrator(as_root);
  if (!entries.empty()) {
    text +=
        "Celestia reads a folder twice; take out of its configuration file (this program "
        "never edits Celestia's files):\n" +
        entries;
  }
  if (!refused.empty()) {
    text +=
        "Not offered, as a run would not write there; its owner or an administrator can "
        "remove it:\n" +
        refused;
  }
  if (!first.refusal.empty() || !Offerable(first.path)) return text;
  const std::string replace = kept != loads.end()
                                  ? "Replace the copy in the first writable folder that holds one"
                                  : "Write the catalogue in its place";
  if (mine(first)) {
    text += replace + " with:\n  " + Command(folder) + "\n";
  } else {
    text += "Replace the copy Celestia reads first, where it is. " +
            AsAdministrator({Command(folder) + "\n"});
  }
  return text + "then restart Celestia.\n";
}

std::string Listing::Make() {
  const std::vector<std::string> looked = system_.DataFolders();
  std::vector<std::string> found;
  for (const std::string& folder : looked) {
    const TextFile file = system_.ReadTextFile(system_.Join(folder, "celestia.cfg"), 0);
    if (file.state != TextFile::State::kMissing) found.push_back(folder);
  }
  home_ = system_.Home();
  std::optional<std::string> data_folder;
  if (found.empty()) {
    text_ = "No Celestia was found: none of these folders holds celestia.cfg:\n";
    for (const std::string& folder : looked) text_ += "  " + Shown(folder) + "\n";
    // Celestia's own way to be pointed at a data folder; Windows' front end
    // starts in its install folder.
    if (!windows_) {
      text_ +=
          "Set CELESTIA_DATA_DIR to the folder that holds Celestia's celestia.cfg to look "
          "there.\n";
    }
  } else {
    data_folder = found.front();
    if (found.size() > 1) {
      text_ += "Celestia is in more than one folder; this listing follows the first, " +
               Shown(found.front()) + ", and leaves out:\n";
      for (std::size_t i = 1; i < found.size(); ++i) text_ += "  " + Shown(found[i]) + "\n";
      if (!windows_) text_ += "Set CELESTIA_DATA_DIR to the one you start to follow that one.\n";
    }
  }
  ReadConfigurations(data_folder);
  if (!data_folder && listed_.empty()) return text_;
  LookAtFolders();
  text_ += Rows();

  std::vector<Load> loads;
  std::vector<const Copy*> skips;
  std::set<FileIdentity> loaded;
  for (const Listed& one : listed_) {
    for (const Copy& copy : one.look.copies) {
      if (Skipped(copy)) {
        if (!one.same_as) skips.push_back(&copy);
        continue;
      }
      loads.push_back({&copy, &one, !loaded.insert(copy.identity).second});
    }
  }
  for (const Copy* copy : skips) {
    text_ += "Celestia skips " + Shown(copy->path) + ", as SkipExtras names it.\n";
  }
  if (loads.size() == 1) {
    text_ +=
        "Celestia would show the ring once, from:\n  " + Shown(loads.front().copy->path) + "\n";
  } else if (loads.size() > 1) {
    text_ += "Celestia would show the ring " + std::to_string(loads.size()) + " times:\n";
    for (const Load& load : loads) {
      text_ += "  " + Shown(load.copy->path) + (load.again ? ", the same file again" : "") + "\n";
    }
  }
  return text_ + Advice(loads, data_folder);
}

}  // namespace

std::string QuotedForShell(std::string_view word, bool windows) {
  std::string quoted(1, windows ? '"' : '\'');
  if (windows) return quoted.append(word) += '"';
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string WhereListing(platform::CelestiaSurvey& system, platform::TextCharacters characters,
                         std::string_view started_as) {
  return Listing(system, characters, system.ProgramCommand(started_as)).Make();
}

}  // namespace quenbrastile
