#include "where.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "add_on_folder.h"
#include "catalogue_name.h"
#include "celestia_configuration.h"

namespace quenbrastile {

namespace {

using platform::FolderLook;
using platform::TextFile;

// The files Celestia reads, in its order; all but the first in the home
// folder, each merged into what came before.
std::vector<std::string> ConfigurationFiles(platform::CelestiaSurvey& system,
                                            const std::string& data_folder,
                                            const std::string& home) {
  std::vector<std::string> files{system.Join(data_folder, "celestia.cfg")};
  if (!home.empty()) {
    files.push_back(system.Join(home, ".celestia.cfg"));
    files.push_back(system.Join(home, ".celestia-1.7.cfg"));
    files.push_back(system.Join(system.Join(home, ".celestia"), "celestia.cfg"));
  }
  return files;
}

std::string StateText(const FolderLook& look) {
  std::string text;
  switch (look.state) {
    case FolderLook::State::kMissing:
      text = "missing";
      break;
    case FolderLook::State::kNotAFolder:
      text = "not a folder";
      break;
    case FolderLook::State::kWritable:
      text = "exists, writable";
      break;
    case FolderLook::State::kNotWritable:
      text = "exists, not writable by you";
      break;
  }
  if (!look.copies.empty()) text += "; holds " + std::string(kCatalogueFileName);
  return text;
}

std::string Command(std::string_view folder, bool windows) {
  return std::string(windows ? "quenbrastile.exe" : "quenbrastile") + " -C " +
         QuotedForShell(folder, windows);
}

// The commands that make `folder` and write the catalogue into it.
std::string MakeAndWrite(std::string_view folder, bool windows) {
  return std::string(windows ? "mkdir " : "mkdir -p ") + QuotedForShell(folder, windows) + "\n  " +
         Command(folder, windows) + "\n";
}

struct Listed {
  std::string folder;
  FolderLook look;
};

// A listed folder that is not there yet, below the home folder, where the
// user may make it.
bool MissingInHome(platform::CelestiaSurvey& system, const Listed& one, const std::string& home) {
  if (home.empty() || one.look.state != FolderLook::State::kMissing) return false;
  const std::string prefix = system.Join(home, "");
  return one.folder.size() > prefix.size() && one.folder.starts_with(prefix) &&
         one.folder.find("/..") == std::string::npos &&
         one.folder.find("\\..") == std::string::npos;
}

// Where no listed folder can be written: a folder of the user's own, named
// in the first home configuration file, which the user edits; this program
// never writes Celestia's files.
std::string OwnFolderAdvice(platform::CelestiaSurvey& system, const std::string& home,
                            bool home_file_exists, bool none_listed,
                            platform::TextCharacters characters) {
  const auto shown = [characters](std::string_view name) {
    return platform::ShownText(name, characters);
  };
  const bool windows = system.OnWindows();
  const std::string folder = system.Join(system.Join(home, ".celestia"), "extras");
  const std::string file = system.Join(home, ".celestia.cfg");
  constexpr std::string_view kLine = "ExtrasDirectories [ \"~/.celestia/extras\" ]";
  std::string advice = none_listed
                           ? "For a folder of your own, "
                           : "None of them can be written by you. For a folder of your own, ";
  if (home_file_exists) {
    advice += "add this line inside the braces of " + shown(file) +
              " (or the folder to the list it has):\n\n  " + std::string(kLine) + "\n\n";
  } else {
    advice += "put these lines in " + shown(file) + ":\n\n  Configuration\n  {\n    " +
              std::string(kLine) + "\n  }\n\n";
  }
  return advice + "then make the folder and write the catalogue there with:\n  " +
         MakeAndWrite(folder, windows);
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

std::string WhereListing(platform::CelestiaSurvey& system, platform::TextCharacters characters) {
  const auto shown = [characters](std::string_view name) {
    return platform::ShownText(name, characters);
  };
  const bool windows = system.OnWindows();
  const EntryHabits habits = windows ? EntryHabits::kWindows : EntryHabits::kPosix;
  const std::vector<std::string> looked = system.DataFolders();
  std::optional<std::string> data_folder;
  for (const std::string& folder : looked) {
    const TextFile file = system.ReadTextFile(system.Join(folder, "celestia.cfg"), 0);
    if (file.state != TextFile::State::kMissing) {
      data_folder = folder;
      break;
    }
  }
  if (!data_folder) {
    std::string text = "No Celestia was found: none of these folders holds celestia.cfg:\n";
    for (const std::string& folder : looked) text += "  " + shown(folder) + "\n";
    return text;
  }

  std::string text;
  std::vector<std::string> entries;
  const std::string home = system.Home();
  bool home_file_exists = false;
  const std::vector<std::string> files = ConfigurationFiles(system, *data_folder, home);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const TextFile file = system.ReadTextFile(path, kLongestConfiguration);
    if (i == 1) home_file_exists = file.state != TextFile::State::kMissing;
    switch (file.state) {
      case TextFile::State::kMissing:
        continue;
      case TextFile::State::kUnreadable:
        text += shown(path) + ": cannot be read: " + file.reason + "; left out\n";
        continue;
      case TextFile::State::kTooLarge:
        text += shown(path) + ": larger than " + std::to_string(kLongestConfiguration >> 20) +
                " MiB; left out\n";
        continue;
      case TextFile::State::kRead:
        break;
    }
    const ConfigurationRead read = ReadConfiguration(file.text);
    if (read.dropped) {
      text += shown(path) + ":" + std::to_string(read.problem_line) + ": " + read.problem +
              "; Celestia drops this file whole\n";
    }
    entries.insert(entries.end(), read.extras_directories.begin(), read.extras_directories.end());
  }

  const VariableLookup variable = [&system](std::string_view name) {
    return system.Variable(name);
  };
  // More than any configuration names: a hostile one is not walked through
  // folder after folder.
  constexpr std::size_t kMostFolders = 1000;
  if (entries.size() > kMostFolders) {
    text += "Celestia's configuration names " + std::to_string(entries.size()) +
            " add-on folders; only the first " + std::to_string(kMostFolders) + " are shown\n";
    entries.resize(kMostFolders);
  }
  std::vector<Listed> listed;
  for (const std::string& entry : entries) {
    std::string folder = AddOnFolder(entry, *data_folder, variable, habits);
    FolderLook look = system.LookAt(folder, kCatalogueFileName);
    listed.push_back({std::move(folder), std::move(look)});
  }

  if (listed.empty()) {
    text += "Celestia's configuration names no add-on folder.\n";
  } else {
    text += "Celestia reads add-ons from these folders, in this order:\n";
    std::size_t widest = 0;
    for (const Listed& one : listed) widest = std::max(widest, shown(one.folder).size());
    for (const Listed& one : listed) {
      const std::string name = shown(one.folder);
      text += "  " + name + std::string(widest - name.size() + 2, ' ') + StateText(one.look) + "\n";
    }
  }

  std::vector<std::string> copies;
  for (const Listed& one : listed) {
    copies.insert(copies.end(), one.look.copies.begin(), one.look.copies.end());
  }
  if (!copies.empty()) {
    text += "Warning: Celestia loads each copy of " + std::string(kCatalogueFileName) +
            ", and a catalogue written into another folder doubles the ring:\n";
    for (const std::string& copy : copies) text += "  " + shown(copy) + "\n";
  }

  // A folder whose name would drive the terminal is shown, never offered.
  const auto offered = [&](const Listed& one) {
    return one.look.state == FolderLook::State::kWritable && shown(one.folder) == one.folder;
  };
  const auto holding = std::find_if(listed.begin(), listed.end(), [&](const Listed& one) {
    return offered(one) && !one.look.copies.empty();
  });
  const auto writable = std::find_if(listed.begin(), listed.end(), offered);
  if (holding != listed.end()) {
    // The copy may lie in a folder below, whose name is the one offered; and
    // writing anywhere else would double the ring, so where that name would
    // drive the terminal, nothing is.
    const std::string& copy = holding->look.copies.front();
    const std::string folder = copy.substr(0, copy.size() - kCatalogueFileName.size() - 1);
    if (shown(folder) == folder) {
      text += "Replace the copy in the first writable folder that holds one with:\n  " +
              Command(folder, windows) + "\nthen restart Celestia.\n";
    }
  } else if (writable != listed.end()) {
    text += "Write the catalogue into the first writable one with:\n  " +
            Command(writable->folder, windows) + "\nthen restart Celestia.\n";
  } else if (const auto mine = std::find_if(listed.begin(), listed.end(),
                                            [&](const Listed& one) {
                                              return MissingInHome(system, one, home) &&
                                                     shown(one.folder) == one.folder;
                                            });
             mine != listed.end()) {
    // Named already, only not made yet: the configuration needs nothing.
    text +=
        "Make the first missing folder in your home folder and write the catalogue there "
        "with:\n  " +
        MakeAndWrite(mine->folder, windows) + "then restart Celestia.\n";
  } else if (!home.empty() && shown(home) == home) {
    text += OwnFolderAdvice(system, home, home_file_exists, listed.empty(), characters) +
            "then restart Celestia.\n";
  }
  return text;
}

}  // namespace quenbrastile
