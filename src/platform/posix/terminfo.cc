#include "platform/posix/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <string_view>

namespace quenbrastile::platform {

namespace {

// The sequences come out through a callback that takes one character at a
// time and nothing else, so this is where it puts them.
std::string* expanded = nullptr;

extern "C" int Append(int character) {
  expanded->push_back(static_cast<char>(character));
  return character;
}

// A capability's sequence, its padding worked out; "" where the entry has none.
std::string Sequence(const char* name) {
  const char* found = tigetstr(name);
  if (found == nullptr || found == reinterpret_cast<const char*>(-1)) return "";
  std::string sequence;
  expanded = &sequence;
  tputs(found, 1, Append);
  expanded = nullptr;
  return sequence;
}

}  // namespace

std::optional<PromptScreen> PromptScreenOfTheTerminal() {
  int error = 0;
  // With somewhere to put the error, a missing entry is told, not printed.
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return std::nullopt;
  const std::string enter = Sequence("smcup"), leave = Sequence("rmcup"), clear = Sequence("clear");
  del_curterm(cur_term);
  if (enter.empty() || leave.empty() || clear.empty()) return std::nullopt;
  if (enter.size() + clear.size() > kLongestScreenSequence ||
      leave.size() > kLongestScreenSequence) {
    return std::nullopt;
  }
  return PromptScreen{enter + clear, clear, leave};
}

}  // namespace quenbrastile::platform
