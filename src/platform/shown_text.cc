#include "platform/shown_text.h"

#include <cstdint>

namespace quenbrastile::platform {

namespace {

// The length of the valid UTF-8 character starting `text` (shortest form,
// no surrogate, at most U+10FFFF) and its code point; 0 where it is not one.
std::size_t DecodeCharacter(std::string_view text, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, least = 0x80, code_point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, least = 0x800, code_point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, least = 0x10000, code_point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3fu);
  }
  if (code_point < least || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return 0;
  }
  return length;
}

// Characters that are valid but would change what the terminal shows around
// them: C1 controls, and those that reorder or break the line.
bool Steers(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void Spell(std::string& shown, unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0xf];
}

}  // namespace

std::string ShownText(std::string_view text, TextCharacters characters, bool in_quotes) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      const bool quoting = in_quotes && (byte == '"' || byte == '\'' || byte == '\\');
      if (byte < 0x20 || byte == 0x7f || quoting) {
        Spell(shown, byte);
      } else {
        shown += static_cast<char>(byte);
      }
      text.remove_prefix(1);
      continue;
    }
    char32_t code_point = 0;
    const std::size_t length =
        characters == TextCharacters::kUtf8 ? DecodeCharacter(text, code_point) : 0;
    if (length == 0) {  // one byte that is no character here
      Spell(shown, byte);
      text.remove_prefix(1);
      continue;
    }
    for (std::size_t i = 0; i < length; ++i) {
      if (Steers(code_point)) {
        Spell(shown, static_cast<unsigned char>(text[i]));
      } else {
        shown += text[i];
      }
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace quenbrastile::platform
