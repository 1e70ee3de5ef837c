#pragma once

// A terminal's main screen as a re-wrapping terminal (tmux, most desktop
// terminals) keeps it, to read back what a run left there: rows of the
// terminal's width, each marked where its text runs on into the next, and
// wrapped again to the new width on a resize, the cursor kept after the
// same character. A character written at the last column leaves the
// cursor held there, and the next one goes to the next row, as xterm and
// tmux do; so does a line a resize makes exactly as wide as the rows.
//
// It takes what the program sends: printable ASCII, carriage return, line
// feed (the terminal's own line discipline adds the carriage return),
// clear to the end of the line (ESC [ K), up a row (ESC [ A), and the
// alternate screen's entry and exit (ESC [ ? 1049 h, l), between which
// nothing reaches the main screen. Any other control sequence is ignored.
// The screen has no bottom: rows are added as the cursor needs them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrastile::testing {

class RewrappingScreen {
 public:
  explicit RewrappingScreen(int columns) : columns_(columns) {}

  // Bytes as the terminal gets them; a control sequence may be split
  // between two calls.
  void Feed(std::string_view bytes);
  // The terminal made `columns` wide.
  void Resize(int columns);

  // The rows, their trailing blanks dropped, up to the last that holds
  // text or the cursor.
  std::vector<std::string> Rows() const;
  // Rows() without the trailing empty ones: what a reader sees.
  std::vector<std::string> Text() const;
  int cursor_row() const { return row_; }
  // The cursor's column; the width itself while it is held at the end.
  int cursor_column() const { return column_; }

 private:
  struct Row {
    std::string cells;     // as wide as the screen
    bool wrapped = false;  // its text runs on into the next row
  };

  void Put(char c);
  void Control(std::string_view sequence);  // after ESC [
  Row& RowAt(int row);

  int columns_;
  std::vector<Row> rows_;
  int row_ = 0, column_ = 0;
  bool alternate_ = false;
  std::string pending_;  // an unfinished control sequence
};

}  // namespace quenbrastile::testing
