#pragma once

// Where an `ExtrasDirectories` entry leads, expanded as Celestia expands it.
// Nothing here runs anything or touches the disk: `$(...)` and backquotes
// stay as written, and the environment is asked through `Variable` alone.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quenbrastile {

// An environment variable's value, or nothing where it is unset.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// How the system Celestia runs on reads an entry.
enum class EntryHabits {
  // As a shell's word, without commands: `~`, `~/...`, `$NAME` and
  // `${NAME}` expanded (unset is empty; `~` is $HOME), quotes and
  // backslashes taken away. An entry that would not be one word (a blank,
  // `( ) | & ; < > { }`, a command, a form of `${...}` beyond the name, an
  // empty result) is kept as written.
  kPosix,
  // Only a leading `~\` or `~/` is expanded, to %USERPROFILE%.
  kWindows,
};

// The folder `entry` names: expanded, then, where relative, taken from
// `data_folder`, which Celestia starts in.
std::string AddOnFolder(std::string_view entry, std::string_view data_folder,
                        const VariableLookup& variable, EntryHabits habits);

}  // namespace quenbrastile
