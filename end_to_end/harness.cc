#include "end_to_end/harness.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>

#include "testing/catalogue_entry.h"

namespace quenbrastile::testing {

std::string CatalogueMisfit(const std::string& text, long count, double minimum, double maximum) {
  const std::vector<std::regex>& patterns = EntryLinePatterns();
  const double low = std::min(minimum, maximum), high = std::max(minimum, maximum);
  // Where each drawn value may lie: from `from`, up to `up_to`, which the
  // orbit size alone may reach.
  struct Range {
    EntryField field;
    double from, up_to;
    bool up_to_included;
  };
  const Range ranges[] = {{EntryField::kRadius, 5, 25, false},
                          {EntryField::kOrbitSize, low, high, true},
                          {EntryField::kMeanAnomaly, 0, 360, false},
                          {EntryField::kRotationPeriod, 10, 30, false}};

  std::istringstream in(text);
  std::string line;
  long line_number = 0;
  for (long entry = 1; entry <= count; ++entry) {
    for (std::size_t i = 0; i < kEntryTemplate.size(); ++i) {
      if (!std::getline(in, line)) {
        return "ends after line " + std::to_string(line_number) + ", in entry " +
               std::to_string(entry) + " of " + std::to_string(count);
      }
      const std::string where = "line " + std::to_string(++line_number);
      std::smatch match;
      if (!std::regex_match(line, match, patterns[i])) return where + " does not fit: " + line;
      const EntryField field = kEntryTemplate[i].field;
      if (field == EntryField::kIndex && std::stol(match[1]) != entry) {
        return where + " is entry " + match[1].str() + " where entry " + std::to_string(entry) +
               " belongs";
      }
      for (const Range& r : ranges) {
        if (r.field != field) continue;
        const double value = std::stod(match[1]);
        if (value < r.from || value > r.up_to || (!r.up_to_included && value == r.up_to)) {
          return where + " is out of range: " + line;
        }
      }
    }
  }
  if (in.peek() != std::char_traits<char>::eof()) {
    return "more follows entry " + std::to_string(count) + ", at line " +
           std::to_string(line_number + 1);
  }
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

std::vector<std::string> EntriesOf(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quenbrastile::testing
