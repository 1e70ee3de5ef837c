// The screen model against what tmux showed for the same bytes and resizes.

#include "end_to_end/rewrapping_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenbrastile::testing {
namespace {

using Rows = std::vector<std::string>;

constexpr const char* kLine41 = "1153633 of 20000000 entries written (57%)";
constexpr const char* kLine40 = "1153633 of 20000000 entries written (5%)";

struct Case {
  const char* what;
  int columns;  // as the bytes come
  std::string bytes;
  int resized_to;  // 0: not resized
  Rows text;
  int cursor_row, cursor_column;
};

TEST(RewrappingScreen, WrapsAgainOnAResizeAsTmuxDoes) {
  const std::string drawn41 = std::string("above\r\n\r") + kLine41 + "\x1b[K";
  const std::string drawn40 = std::string("above\r\n\r") + kLine40 + "\x1b[K";
  const Case cases[] = {
      {"as drawn", 80, drawn41, 0, {"above", kLine41}, 1, 41},
      {"narrowed",
       80,
       drawn41,
       20,
       {"above", "1153633 of 20000000", "entries written (57%", ")"},
       3,
       1},
      {"as wide as the line", 80, drawn41, 41, {"above", kLine41}, 1, 41},
      {"rows filled exactly",
       80,
       drawn40,
       20,
       {"above", "1153633 of 20000000", "entries written (5%)"},
       2,
       20},
      {"narrowed to 10",
       80,
       drawn41,
       10,
       {"above", "1153633 of", " 20000000", "entries wr", "itten (57%", ")"},
       5,
       1},
      // A terminal that got the line after it was narrowed wraps it as it comes.
      {"drawn narrow",
       20,
       drawn41,
       0,
       {"above", "1153633 of 20000000", "entries written (57%", ")"},
       3,
       1},
      {"widened again", 20, drawn41, 80, {"above", kLine41}, 1, 41},
      // The program's erase of the narrowed line: each row from the cursor's up.
      {"erased row by row", 20, drawn41 + "\r\x1b[K\x1b[A\x1b[K\x1b[A\x1b[K", 0, {"above"}, 1, 0},
      {"erased one row short",
       20,
       drawn41 + "\r\x1b[K\x1b[A\x1b[K",
       0,
       {"above", "1153633 of 20000000"},
       2,
       0},
      {"the alternate screen set aside",
       80,
       "above\r\n\x1b[?1049h\x1b[22;0;0t\x1b[H\x1b[2Jprompt\r\n\x1b[?1049l\x1b[23;0;0t\x1b(Bnext",
       0,
       {"above", "next"},
       1,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RewrappingScreen screen(c.columns);
    // Split, so that a sequence cut in two is joined again.
    screen.Feed(c.bytes.substr(0, c.bytes.size() - 2));
    screen.Feed(c.bytes.substr(c.bytes.size() - 2));
    if (c.resized_to != 0) screen.Resize(c.resized_to);
    EXPECT_EQ(screen.Text(), c.text);
    EXPECT_EQ(screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.cursor_column(), c.cursor_column);
  }
}

}  // namespace
}  // namespace quenbrastile::testing
