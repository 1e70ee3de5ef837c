#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "testing/typed_line_printer.h"

namespace quenbrastile::platform {
namespace {

// Hands the input over in pieces of at most `piece` characters, as a pipe or
// a terminal may.
std::vector<std::optional<TypedLine>> ReadAll(const std::string& input, std::size_t piece,
                                              std::size_t longest = 100) {
  std::size_t at = 0;
  LineReader reader([&](char* buffer, std::size_t size) {
    const std::size_t n = std::min({piece, size, input.size() - at});
    std::copy_n(input.data() + at, n, buffer);
    at += n;
    return n;
  });
  std::vector<std::optional<TypedLine>> lines;
  do {
    lines.push_back(reader.ReadLine(longest));
  } while (lines.back());
  return lines;
}

using Lines = std::vector<std::optional<TypedLine>>;

TypedLine Whole(std::string text) { return {std::move(text)}; }

TEST(LineReader, SplitsLinesHoweverTheInputArrives) {
  const struct {
    std::string input;
    Lines lines;
  } cases[] = {
      {"", {std::nullopt}},
      {"1000\n9000\n10000\n", {Whole("1000"), Whole("9000"), Whole("10000"), std::nullopt}},
      // no final line end
      {"1000\n9000\n10000", {Whole("1000"), Whole("9000"), Whole("10000"), std::nullopt}},
      {"\n\n", {Whole(""), Whole(""), std::nullopt}},
      {"12\r\n", {Whole("12\r"), std::nullopt}},  // the '\r' is the parser's to drop
      {std::string(100, '7') + "\n", {Whole(std::string(100, '7')), std::nullopt}},  // just fits
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {1u, 2u, 3u, 4096u}) {
      EXPECT_EQ(ReadAll(c.input, piece), c.lines)
          << ::testing::PrintToString(c.input) << " in pieces of " << piece;
    }
  }
}

TEST(LineReader, CutsAnOverlongLineButKeepsTheNextWhole) {
  const std::string input = std::string(10000, '7') + "\n42\n";
  for (std::size_t piece : {1u, 1000u, 4096u}) {
    const Lines lines = ReadAll(input, piece, 8);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (TypedLine{std::string(8, '7'), true}));
    EXPECT_EQ(lines[1], Whole("42"));
  }
}

}  // namespace
}  // namespace quenbrastile::platform
