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
                                              std::size_t longest = 100,
                                              OverlongLine overlong = OverlongLine::kReadToItsEnd) {
  std::size_t at = 0;
  LineReader reader([&](char* buffer, std::size_t size) {
    const std::size_t n = std::min({piece, size, input.size() - at});
    std::copy_n(input.data() + at, n, buffer);
    at += n;
    return n;
  });
  std::vector<std::optional<TypedLine>> lines;
  do {
    lines.push_back(reader.ReadLine(longest, overlong));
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

TypedLine Cut(std::string text) { return {std::move(text), true}; }

// The limit counts what was written as the answer: neither the CR of a CRLF
// line end nor a byte-order mark before the first line.
TEST(LineReader, CountsNeitherALinesCrNorAByteOrderMark) {
  const std::string full(100, '7');
  const std::string kMark = "\xef\xbb\xbf";
  const struct {
    std::string input;
    Lines lines;
  } cases[] = {
      {full + "\r\n1\n", {Whole(full + "\r"), Whole("1"), std::nullopt}},
      {full + "\r", {Whole(full + "\r"), std::nullopt}},  // a last line's CR
      {full + "7\r\n", {Cut(full), std::nullopt}},
      {full + "\r7\n", {Cut(full), std::nullopt}},  // a CR inside the line is a character
      {full + "\r\r\n", {Cut(full), std::nullopt}},
      {kMark + full + "\n", {Whole(full), std::nullopt}},
      {kMark + full + "\r\n", {Whole(full + "\r"), std::nullopt}},
      {kMark + full + "7\n", {Cut(full), std::nullopt}},
      {kMark, {std::nullopt}},  // a mark alone is no line
      {"\xef\xbb", {Whole("\xef\xbb"), std::nullopt}},
      {"\xef\n", {Whole("\xef"), std::nullopt}},
      {"1\n" + kMark + "2\n", {Whole("1"), Whole(kMark + "2"), std::nullopt}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {1u, 2u, 3u, 4096u}) {
      EXPECT_EQ(ReadAll(c.input, piece), c.lines)
          << ::testing::PrintToString(c.input) << " in pieces of " << piece;
    }
  }
}

// At a terminal, Ctrl-D ends one read with nothing: met while the start of
// the input could still be a byte-order mark, it still ends that line, and
// typing goes on after it.
TEST(LineReader, AnEndOfInputMetLookingForTheMarkEndsTheLine) {
  for (const std::vector<std::string>& reads :
       {std::vector<std::string>{"", "7\n"}, {"\xef", "", "7\n"}, {"\xef\xbb", "", "7\n"}}) {
    SCOPED_TRACE(::testing::PrintToString(reads));
    std::size_t next = 0;
    LineReader reader([&](char* buffer, std::size_t size) {
      if (next == reads.size()) return std::size_t{0};
      const std::string& read = reads[next++];
      EXPECT_LE(read.size(), size);
      std::copy(read.begin(), read.end(), buffer);
      return read.size();
    });
    const std::string first = reads.front().empty() ? "" : reads[0];
    if (first.empty()) {
      EXPECT_EQ(reader.ReadLine(100), std::nullopt);
    } else {
      EXPECT_EQ(reader.ReadLine(100), Whole(first));
      EXPECT_FALSE(reader.LastLineEnded());
    }
    EXPECT_EQ(reader.ReadLine(100), Whole("7"));
  }
}

// Input that never ends a line: the reader asked to stop at a line too long
// reads no further than the character that made it so.
TEST(LineReader, StopsReadingAtTheFirstCharacterPastTheLimit) {
  for (const char endless : {'\0', '1', '\r'}) {
    for (std::size_t piece : {1u, 7u, 4096u}) {
      SCOPED_TRACE(::testing::PrintToString(std::string(1, endless)) + " in pieces of " +
                   std::to_string(piece));
      std::size_t handed_over = 0;
      LineReader reader([&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(piece, size);
        std::fill_n(buffer, n, endless);
        handed_over += n;
        return n;
      });
      const auto line = reader.ReadLine(100, OverlongLine::kStopReading);
      EXPECT_EQ(line, Cut(std::string(100, endless)));
      // Past the 101st character, only what came in the same piece; a CR
      // there waits for one byte more, which tells whether it ends the line.
      const std::size_t needed = endless == '\r' ? 102 : 101;
      EXPECT_LT(handed_over, needed + piece);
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
