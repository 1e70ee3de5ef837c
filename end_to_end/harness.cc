#include "end_to_end/harness.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>

namespace quenbrastile::testing {

std::string CatalogueMisfit(const std::string& text, long count, double minimum, double maximum) {
  static const std::string number = R"(([ -]\d+(?:\.\d+)?))";
  static const std::vector<std::regex> lines = [] {
    const std::vector<std::string> patterns = {
        R"re("ring-asteroid (\d+)" "Sol/Venus")re",
        "\\{",
        "",
        R"( {10}Texture "asteroid\.jpg")",
        R"( {10}Mesh "asteroid\.cms")",
        " {10}Radius" + number,
        "",
        " {10}EllipticalOrbit",
        " {10}\\{",
        " {10}Period {10}735",
        " {10}SemiMajorAxis  " + number,
        " {10}Eccentricity {4}0\\.0",
        " {10}Inclination {5}148",
        " {10}MeanAnomaly {4}" + number,
        " {10}\\}",
        "",
        " {10}RotationPeriod " + number,
        " {10}Albedo 0\\.1",
        "\\}",
        "",
    };
    std::vector<std::regex> compiled;
    for (const auto& p : patterns) compiled.emplace_back(p);
    return compiled;
  }();
  const double low = std::min(minimum, maximum), high = std::max(minimum, maximum);
  struct Range {
    std::size_t line;
    double from, below;
    bool upper_included;
  };
  const Range ranges[] = {
      {5, 5, 25, false}, {10, low, high, true}, {13, 0, 360, false}, {16, 10, 30, false}};

  std::istringstream in(text);
  std::string line;
  long lines_read = 0;
  for (long entry = 1; entry <= count; ++entry) {
    for (std::size_t i = 0; i < lines.size(); ++i, ++lines_read) {
      if (!std::getline(in, line)) return "ends at line " + std::to_string(lines_read);
      std::smatch match;
      if (!std::regex_match(line, match, lines[i])) {
        return "line " + std::to_string(lines_read + 1) + " does not fit: " + line;
      }
      if (i == 0 && std::stol(match[1]) != entry) return "entry out of order: " + line;
      for (const Range& r : ranges) {
        if (r.line != i) continue;
        const double v = std::stod(match[1]);
        if (v < r.from || v > r.below || (!r.upper_included && v == r.below)) {
          return "out of range: " + line;
        }
      }
    }
  }
  if (std::getline(in, line)) return "more than " + std::to_string(count) + " entries";
  if (!text.empty() && text.back() != '\n') return "no line end at the end";
  return "";
}

::testing::AssertionResult HoldsTheEarlierCatalogue(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return ::testing::AssertionFailure() << file << ": " << error.message();
  const std::string_view earlier = kEarlierCatalogue;
  if (size == earlier.size() && ReadWholeFile(file) == earlier) {
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(file, std::ios::binary);
  std::string first_line;
  std::getline(in, first_line);
  return ::testing::AssertionFailure()
         << file << " holds " << size
         << " bytes, not the earlier catalogue; its first line: " << first_line.substr(0, 200);
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> EntriesOf(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quenbrastile::testing
