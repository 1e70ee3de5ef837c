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
// them, or hide: C1 controls; the format characters (Unicode's Cf: the soft
// hyphen, the bidirectional controls, the zero-width spaces and joiners, the
// invisible operators, the byte-order mark, the interlinear annotation, the
// tags and the rest) and the line and paragraph separators (Zl, Zp), as
// Unicode 15.1 lists them, in order.
bool Steers(char32_t c) {
  constexpr struct {
    char32_t first, last;
  } kRanges[] = {
      {0x0080, 0x009f},    // C1
      {0x00ad, 0x00ad},    // soft hyphen
      {0x0600, 0x0605},    // Arabic number signs
      {0x061c, 0x061c},    // Arabic letter mark
      {0x06dd, 0x06dd},    // Arabic end of ayah
      {0x070f, 0x070f},    // Syriac abbreviation mark
      {0x0890, 0x0891},    // Arabic pound and piastre marks above
      {0x08e2, 0x08e2},    // Arabic disputed end of ayah
      {0x180e, 0x180e},    // Mongolian vowel separator
      {0x200b, 0x200f},    // zero-width space, non-joiner, joiner; LRM, RLM
      {0x2028, 0x202e},    // line and paragraph separators; embeddings, overrides
      {0x2060, 0x2064},    // word joiner, invisible operators
      {0x2066, 0x206f},    // isolates; deprecated format characters
      {0xfeff, 0xfeff},    // byte-order mark, zero-width no-break space
      {0xfff9, 0xfffb},    // interlinear annotation
      {0x110bd, 0x110bd},  // Kaithi number sign
      {0x110cd, 0x110cd},  // Kaithi number sign above
      {0x13430, 0x1343f},  // Egyptian hieroglyph format controls
      {0x1bca0, 0x1bca3},  // shorthand format controls
      {0x1d173, 0x1d17a},  // musical symbol format controls
      {0xe0001, 0xe0001},  // language tag
      {0xe0020, 0xe007f},  // tags
  };
  for (const auto& range : kRanges) {
    if (c < range.first) return false;
    if (c <= range.last) return true;
  }
  return false;
}

void Spell(std::string& shown, unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0xf];
}

}  // namespace

std::string ShownText(std::string_view text, TextCharacters characters, Quoting quoting) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      const bool quote =
          (quoting == Quoting::kEscapes && (byte == '"' || byte == '\'' || byte == '\\')) ||
          (quoting == Quoting::kDoubleQuotes && byte == '"');
      if (byte < 0x20 || byte == 0x7f || quote) {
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
