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

namespace {

// A capability as the entry spells it, each padding `$<5>`, `$<2.5*/>` in
// it left out; "" where the entry has none.
std::string WithoutPadding(const char* name) {
  const char* found = tigetstr(name);
  if (found == nullptr || found == reinterpret_cast<const char*>(-1)) return "";
  const std::string_view spelled(found);
  std::string sequence;
  for (std::size_t at = 0; at < spelled.size();) {
    if (spelled.substr(at, 2) == "$<") {
      const std::size_t end = spelled.find('>', at + 2);
      const std::string_view delay =
          end == std::string_view::npos ? std::string_view() : spelled.substr(at + 2, end - at - 2);
      if (!delay.empty() && delay.find_first_not_of("0123456789.*/") == std::string_view::npos) {
        at = end + 1;
        continue;
      }
    }
    sequence.push_back(spelled[at++]);
  }
  return sequence;
}

}  // namespace

std::optional<ProgressSequences> ProgressSequencesOfTheTerminal() {
  int error = 0;
  if (setupterm(nullptr, STDERR_FILENO, &error) != OK) return std::nullopt;
  ProgressSequences sequences{WithoutPadding("cr"), WithoutPadding("el")};
  del_curterm(cur_term);
  if (sequences.line_start.empty() || sequences.clear_to_end.empty()) return std::nullopt;
  return sequences;
}

}  // namespace quenbrastile::platform
