/*
 * Turns the text of a Celestia configuration file into the add-on folders and skipped files it
 * names, in one forward pass that builds no tree. ReadConfiguration starts a Parser, whose
 * Tokenizer cuts tokens on demand, while ReadTable, ReadValue and ReadArray call one another as
 * braces and brackets nest. A fault at whatever depth is thrown as a Problem, which
 * ReadConfiguration turns into a dropped result. The text is only viewed and must outlive the
 * Parser; the strings in the result are copies.
 */
#include "celestia_configuration.h"

#include <optional>
#include <utility>

namespace quenbrastile {

namespace {

// Deeper nesting than any configuration has is refused, so that a hostile
// file cannot exhaust the stack.
constexpr int kDeepestNesting = 64;

enum class TokenKind {
  kEnd,  // of the text
  kName,
  kString,
  kNumber,
  kOpenBrace,
  kCloseBrace,
  kOpenBracket,
  kCloseBracket,
  kOpenUnits,  // `<`, before a value's units
  kCloseUnits,
  kEquals,
  kBar,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // a name's or a string's
  // The line the token starts on, so a string running over several lines is placed at its opening
  // quote.
  int line = 1;
};

// Thrown by the tokenizer and the parser alike. It has no standard base class, so a handler for
// std::exception would miss it.
struct Problem {
  int line;
  std::string what;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The next token, or the problem that stops the reading.
  Token Next() {
    if (pushed_back_) return *std::exchange(pushed_back_, std::nullopt);
    SkipBlanksAndComments();
    Token token;
    token.line = line_;
    if (at_ == text_.size()) return token;
    const char c = text_[at_];
    switch (c) {
      case '{':
        return Symbol(token, TokenKind::kOpenBrace);
      case '}':
        return Symbol(token, TokenKind::kCloseBrace);
      case '[':
        return Symbol(token, TokenKind::kOpenBracket);
      case ']':
        return Symbol(token, TokenKind::kCloseBracket);
      case '<':
        return Symbol(token, TokenKind::kOpenUnits);
      case '>':
        return Symbol(token, TokenKind::kCloseUnits);
      case '=':
        return Symbol(token, TokenKind::kEquals);
      case '|':
        return Symbol(token, TokenKind::kBar);
      case '"':
        return String(token);
      default:
        break;
    }
    if (IsLetter(c)) {
      const std::size_t start = at_;
      while (at_ < text_.size() && (IsLetter(text_[at_]) || IsDigit(text_[at_]))) ++at_;
      token.kind = TokenKind::kName;
      token.text = text_.substr(start, at_ - start);
      return token;
    }
    if (IsDigit(c) || c == '-' || c == '+' || c == '.') return Number(token);
    throw Problem{line_, "unexpected " + Described(c)};
  }

  // There is room for one token: a second push before the next call to Next would overwrite the
  // first.
  void PushBack(Token token) { pushed_back_ = std::move(token); }

 private:
  static bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  static std::string Described(char c) {
    // Unsigned before the shift: where char is signed, a byte such as 0xC3 would be negative and
    // index kHex out of range. Here it gives 12 and 3, shown as `c3`.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) return std::string("character '") + c + "'";
    constexpr char kHex[] = "0123456789abcdef";
    return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
  }

  void SkipBlanksAndComments() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
      } else if (c == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        // The comment's newline is left in place, so that the next turn of the loop counts the
        // line.
        continue;
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
        return;
      }
      ++at_;
    }
  }

  Token Symbol(Token& token, TokenKind kind) {
    ++at_;
    token.kind = kind;
    return token;
  }

  Token Number(Token& token) {
    const std::size_t start = at_;
    if (text_[at_] == '-' || text_[at_] == '+') ++at_;
    bool digits = false;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (IsDigit(c)) {
        digits = true;
      } else if (c == '.') {
      } else if ((c == 'e' || c == 'E') && digits) {
        // A sign inside a number is taken only right after the exponent letter. For `1e-5` this
        // step moves from `e` to `-`, and the one at the loop's end to `5`; without it `-5` would
        // be read as a second number.
        if (at_ + 1 < text_.size() && (text_[at_ + 1] == '-' || text_[at_ + 1] == '+')) ++at_;
      } else {
        break;
      }
      ++at_;
    }
    if (!digits) throw Problem{line_, "a number without digits"};
    token.kind = TokenKind::kNumber;
    token.text = text_.substr(start, at_ - start);
    return token;
  }

  Token String(Token& token) {
    ++at_;  // the opening quote
    // Kept because line_ moves on with line breaks inside the string: where the closing quote is
    // missing, the problem names the line of the opening one.
    const int opened_at = line_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        token.kind = TokenKind::kString;
        return token;
      }
      if (c == '\n') ++line_;
      if (c == '\0') throw Problem{line_, "a NUL byte in a string"};
      if (c != '\\') {
        token.text += c;
        continue;
      }
      // A backslash as the last byte has nothing to escape. Leaving the loop reports the string as
      // unclosed and keeps the next read within the text.
      if (at_ == text_.size()) break;
      const char escaped = text_[at_++];
      switch (escaped) {
        case '\\':
        case '"':
          token.text += escaped;
          break;
        case 'n':
          token.text += '\n';
          break;
        default:
          throw Problem{line_, std::string("unknown escape '\\") + escaped + "' in a string"};
      }
    }
    throw Problem{opened_at, "a string that is never closed"};
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  std::optional<Token> pushed_back_;
};

// A value as far as the add-on folders need it: its kind, a string's text,
// an array's strings up to its first other value.
struct Value {
  enum class Kind { kString, kNumber, kBoolean, kArray, kTable } kind;
  std::string text;
  std::vector<std::string> leading_strings;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(text) {}

  ConfigurationRead Read() {
    ConfigurationRead read;
    const Token first = tokens_.Next();
    if (first.kind != TokenKind::kName || first.text != "Configuration") {
      throw Problem{first.line, "'Configuration' expected"};
    }
    const Token open = tokens_.Next();
    if (open.kind != TokenKind::kOpenBrace) throw Problem{open.line, "'{' expected"};
    ReadTable(open.line, 1, &read);
    return read;  // what follows the block is never read
  }

 private:
  // The keys and values up to the table's closing brace; `read`, for the
  // outermost table alone, takes the add-on folders and the files skipped.
  void ReadTable(int opened_at, int depth, ConfigurationRead* read) {
    // These mark a key as met even if its first value gave no paths: after `ExtrasDirectories 5`,
    // a later `ExtrasDirectories "a"` is still ignored.
    bool extras_seen = false, skip_seen = false;
    for (;;) {
      const Token key = tokens_.Next();
      if (key.kind == TokenKind::kCloseBrace) return;
      if (key.kind == TokenKind::kEnd) {
        throw Problem{opened_at, "the '{' here is never closed"};
      }
      if (key.kind != TokenKind::kName) throw Problem{key.line, "a key's name expected"};
      SkipUnits();
      // Read in nested tables too, where the result is not used, because the parser must get past
      // the value and stop at a fault inside it.
      const Value value = ReadValue(depth);
      if (read == nullptr) continue;
      bool* seen = key.text == "ExtrasDirectories" ? &extras_seen
                   : key.text == "SkipExtras"      ? &skip_seen
                                                   : nullptr;
      if (seen == nullptr || *seen) continue;
      *seen = true;
      std::vector<std::string>& paths =
          seen == &extras_seen ? read->extras_directories : read->skip_extras;
      if (value.kind == Value::Kind::kString) paths.push_back(value.text);
      if (value.kind == Value::Kind::kArray) {
        paths.insert(paths.end(), value.leading_strings.begin(), value.leading_strings.end());
      }
    }
  }

  // `<units>` before a value is allowed and means nothing here.
  void SkipUnits() {
    Token token = tokens_.Next();
    if (token.kind != TokenKind::kOpenUnits) {
      tokens_.PushBack(std::move(token));
      return;
    }
    while (token.kind != TokenKind::kCloseUnits) {
      token = tokens_.Next();
      if (token.kind == TokenKind::kEnd) throw Problem{token.line, "'>' expected"};
    }
  }

  Value ReadValue(int depth) {
    Token token = tokens_.Next();
    // Bounds the recursion through tables and arrays alike. The block's own values are at depth 1,
    // so 64 arrays may stand inside one another, but a value in the innermost, at depth 65, is
    // refused even if it is a plain number.
    if (depth > kDeepestNesting) throw Problem{token.line, "values nested too deep"};
    switch (token.kind) {
      case TokenKind::kString:
        return {Value::Kind::kString, std::move(token.text), {}};
      case TokenKind::kNumber:
        return {Value::Kind::kNumber, {}, {}};
      case TokenKind::kName:
        if (token.text == "true" || token.text == "false") return {Value::Kind::kBoolean, {}, {}};
        throw Problem{token.line, "a value expected, not '" + token.text + "'"};
      case TokenKind::kOpenBrace:
        ReadTable(token.line, depth + 1, nullptr);
        return {Value::Kind::kTable, {}, {}};
      case TokenKind::kOpenBracket:
        return ReadArray(token.line, depth);
      case TokenKind::kEnd:
        throw Problem{token.line, "a value expected at the end of the file"};
      default:
        throw Problem{token.line, "a value expected"};
    }
  }

  Value ReadArray(int opened_at, int depth) {
    Value array{Value::Kind::kArray, {}, {}};
    // Once false it stays false, so `[ "kept" 5 "dropped" ]` gives `kept` alone. The later
    // elements are still read, to reach the closing bracket and to notice faults.
    bool only_strings = true;
    for (;;) {
      Token token = tokens_.Next();
      if (token.kind == TokenKind::kCloseBracket) return array;
      if (token.kind == TokenKind::kEnd) throw Problem{opened_at, "the '[' here is never closed"};
      // The token was taken only to look for the bracket or the end; ReadValue needs it back as
      // the start of the element.
      tokens_.PushBack(std::move(token));
      Value element = ReadValue(depth + 1);
      only_strings = only_strings && element.kind == Value::Kind::kString;
      if (only_strings) array.leading_strings.push_back(std::move(element.text));
    }
  }

  Tokenizer tokens_;
};

}  // namespace

ConfigurationRead ReadConfiguration(std::string_view text) {
  try {
    return Parser(text).Read();
  } catch (const Problem& problem) {
    // A fresh result: folders gathered before the fault were in the one Read was filling, which is
    // gone once the exception leaves it.
    ConfigurationRead dropped;
    dropped.dropped = true;
    dropped.problem_line = problem.line;
    dropped.problem = problem.what;
    return dropped;
  }
}

}  // namespace quenbrastile
