#include "platform/posix/terminfo.h"

#include <curses.h>
#include <term.h>

#include <string_view>

namespace quenbrastile::platform {

std::string WithoutPadding(std::string_view capability) {
  std::string text;
  for (std::size_t at = 0; at < capability.size();) {
    if (capability.substr(at, 2) == "$<") {
      const std::size_t end = capability.find('>', at);
      const std::string_view delay =
          capability.substr(at + 2, end == std::string_view::npos ? 0 : end - at - 2);
      // Only a delay is padding: digits, a point, '*' (per line) and '/' (mandatory).
      if (end != std::string_view::npos && !delay.empty() &&
          delay.find_first_not_of("0123456789.*/") == std::string_view::npos) {
        at = end + 1;
        continue;
      }
    }
    text.push_back(capability[at++]);
  }
  return text;
}

namespace {

// A capability's sequence; "" where the entry has none. The prompt screen's
// capabilities take no parameters, so nothing but padding is to be done.
std::string Sequence(const char* name) {
  const char* found = tigetstr(name);
  if (found == nullptr || found == reinterpret_cast<const char*>(-1)) return "";
  return WithoutPadding(found);
}

}  // namespace

std::optional<PromptScreen> PromptScreenOfTheTerminal(int fd) {
  int error = 0;
  // With somewhere to put the error, a missing entry is told, not printed.
  if (setupterm(nullptr, fd, &error) != OK) return std::nullopt;
  const std::string enter = Sequence("smcup"), leave = Sequence("rmcup"), clear = Sequence("clear");
  del_curterm(cur_term);
  if (enter.empty() || leave.empty() || clear.empty()) return std::nullopt;
  if (enter.size() + clear.size() > kLongestScreenSequence ||
      leave.size() > kLongestScreenSequence) {
    return std::nullopt;
  }
  return PromptScreen{enter + clear, clear, leave};
}

std::optional<ProgressSequences> ProgressSequencesOfTheTerminal(int fd) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return std::nullopt;
  ProgressSequences sequences{Sequence("cr"), Sequence("el"), Sequence("cuu1")};
  del_curterm(cur_term);
  if (sequences.line_start.empty() || sequences.clear_to_end.empty() || sequences.row_up.empty()) {
    return std::nullopt;
  }
  return sequences;
}

}  // namespace quenbrastile::platform
