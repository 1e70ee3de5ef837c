#pragma once

// The catalogue entry's template, once for every test: the unit tests build
// the entries they expect from it, and the end-to-end harness checks written
// catalogues against it, so the two can never hold different templates.

#include <array>
#include <cstddef>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrastile::testing {

// What fills a line's gap: nothing, the entry's number, or a drawn value.
enum class EntryField { kNone, kIndex, kRadius, kOrbitSize, kMeanAnomaly, kRotationPeriod };

struct EntryLine {
  std::string_view before;
  EntryField field = EntryField::kNone;
  std::string_view after = "";
};

// A drawn value stands in its sign position, a blank or a minus, right
// after the text before it.
inline constexpr std::array<EntryLine, 20> kEntryTemplate = {{
    {"\"ring-asteroid ", EntryField::kIndex, "\" \"Sol/Venus\""},
    {"{"},
    {""},
    {"          Texture \"asteroid.jpg\""},
    {"          Mesh \"asteroid.cms\""},
    {"          Radius", EntryField::kRadius},
    {""},
    {"          EllipticalOrbit"},
    {"          {"},
    {"          Period          735"},
    {"          SemiMajorAxis  ", EntryField::kOrbitSize},
    {"          Eccentricity    0.0"},
    {"          Inclination     148"},
    {"          MeanAnomaly    ", EntryField::kMeanAnomaly},
    {"          }"},
    {""},
    {"          RotationPeriod ", EntryField::kRotationPeriod},
    {"          Albedo 0.1"},
    {"}"},
    {""},
}};

// The line, from 0, that carries a field.
constexpr std::size_t EntryLineOf(EntryField field) {
  for (std::size_t line = 0; line < kEntryTemplate.size(); ++line) {
    if (kEntryTemplate[line].field == field) return line;
  }
  return kEntryTemplate.size();
}

// The four drawn values' text as the program writes them, without the sign
// position: "13.75", "-300".
struct DrawnText {
  std::string radius, orbit_size, mean_anomaly, rotation_period;
};

// One whole entry, every line ended by a line feed.
inline std::string EntryText(long index, const DrawnText& drawn) {
  const auto signed_text = [](const std::string& value) {
    return value.starts_with('-') ? value : " " + value;
  };
  std::string entry;
  for (const EntryLine& line : kEntryTemplate) {
    entry += line.before;
    switch (line.field) {
      case EntryField::kNone:
        break;
      case EntryField::kIndex:
        entry += std::to_string(index);
        break;
      case EntryField::kRadius:
        entry += signed_text(drawn.radius);
        break;
      case EntryField::kOrbitSize:
        entry += signed_text(drawn.orbit_size);
        break;
      case EntryField::kMeanAnomaly:
        entry += signed_text(drawn.mean_anomaly);
        break;
      case EntryField::kRotationPeriod:
        entry += signed_text(drawn.rotation_period);
        break;
    }
    entry += line.after;
    entry += '\n';
  }
  return entry;
}

// Each template line as a pattern a written line must match whole; the
// index or value, where the line has one, is its first group (a value with
// its sign position).
inline const std::vector<std::regex>& EntryLinePatterns() {
  static const std::vector<std::regex> patterns = [] {
    const auto escaped = [](std::string_view text) {
      static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
      return std::regex_replace(std::string(text), special, R"(\$&)");
    };
    std::vector<std::regex> compiled;
    for (const EntryLine& line : kEntryTemplate) {
      const char* gap = line.field == EntryField::kNone    ? ""
                        : line.field == EntryField::kIndex ? R"(([1-9]\d*))"
                                                           : R"(([ -]\d+(?:\.\d+)?))";
      compiled.emplace_back(escaped(line.before) + gap + escaped(line.after));
    }
    return compiled;
  }();
  return patterns;
}

}  // namespace quenbrastile::testing
