#include "add_on_folder.h"

namespace quenbrastile {

namespace {

bool IsNameCharacter(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// One word of a shell, without commands or globbing, or nothing where the
// entry is not exactly one word.
std::optional<std::string> ExpandAsAWord(std::string_view entry, const VariableLookup& variable) {
  std::string word;
  bool quoted_anything = false;
  std::size_t at = 0;
  if (!entry.empty() && entry.front() == '~' && (entry.size() == 1 || entry[1] == '/')) {
    word = variable("HOME").value_or("");
    at = 1;
  }
  // A variable's value, unquoted, is split at blanks: more than one word.
  const auto put_variable = [&](const std::string& value, bool in_quotes) {
    if (!in_quotes) {
      for (const char c : value) {
        if (IsBlank(c)) return false;
      }
    }
    word += value;
    return true;
  };
  bool in_double = false;
  while (at < entry.size()) {
    const char c = entry[at++];
    if (c == '\\') {
      if (at == entry.size()) return std::nullopt;
      word += entry[at++];
      continue;
    }
    if (c == '\'' && !in_double) {
      const std::size_t close = entry.find('\'', at);
      if (close == std::string_view::npos) return std::nullopt;
      word += entry.substr(at, close - at);
      at = close + 1;
      quoted_anything = true;
      continue;
    }
    if (c == '"') {
      in_double = !in_double;
      quoted_anything = true;
      continue;
    }
    if (c == '`') return std::nullopt;
    if (c == '$') {
      if (at < entry.size() && entry[at] == '(') return std::nullopt;
      std::string_view name;
      if (at < entry.size() && entry[at] == '{') {
        const std::size_t close = entry.find('}', at);
        if (close == std::string_view::npos) return std::nullopt;
        name = entry.substr(at + 1, close - at - 1);
        if (name.empty() || !IsNameCharacter(name.front(), true)) return std::nullopt;
        for (const char n : name) {
          if (!IsNameCharacter(n, false)) return std::nullopt;
        }
        at = close + 1;
      } else {
        const std::size_t start = at;
        while (at < entry.size() && IsNameCharacter(entry[at], at == start)) ++at;
        name = entry.substr(start, at - start);
        if (name.empty()) {
          word += '$';
          continue;
        }
      }
      if (!put_variable(variable(name).value_or(""), in_double)) return std::nullopt;
      continue;
    }
    if (!in_double) {
      if (IsBlank(c)) return std::nullopt;
      switch (c) {
        case '|':
        case '&':
        case ';':
        case '<':
        case '>':
        case '(':
        case ')':
        case '{':
        case '}':
          return std::nullopt;
        default:
          break;
      }
    }
    word += c;
  }
  if (in_double) return std::nullopt;
  if (word.empty() && !quoted_anything) return std::nullopt;  // no word at all
  return word;
}

bool IsAbsolute(std::string_view path, EntryHabits habits) {
  if (habits == EntryHabits::kPosix) return !path.empty() && path.front() == '/';
  if (!path.empty() && (path.front() == '\\' || path.front() == '/')) return true;
  return path.size() >= 2 && path[1] == ':';
}

std::string Join(std::string_view folder, std::string_view path, EntryHabits habits) {
  std::string joined(folder);
  const char separator = habits == EntryHabits::kPosix ? '/' : '\\';
  if (!joined.empty() && joined.back() != '/' && joined.back() != separator) joined += separator;
  joined += path;
  return joined;
}

}  // namespace

std::string AddOnFolder(std::string_view entry, std::string_view data_folder,
                        const VariableLookup& variable, EntryHabits habits) {
  std::string path(entry);
  if (habits == EntryHabits::kPosix) {
    if (const std::optional<std::string> word = ExpandAsAWord(entry, variable)) path = *word;
  } else if (entry.starts_with("~\\") || entry.starts_with("~/")) {
    path = variable("USERPROFILE").value_or("") + std::string(entry.substr(1));
  }
  return IsAbsolute(path, habits) ? path : Join(data_folder, path, habits);
}

}  // namespace quenbrastile
