#include "end_to_end/rewrapping_screen.h"

#include <algorithm>

namespace quenbrastile::testing {

RewrappingScreen::Row& RewrappingScreen::RowAt(int row) {
  while (static_cast<int>(rows_.size()) <= row) {
    rows_.push_back({std::string(static_cast<std::size_t>(columns_), ' '), false});
  }
  return rows_[static_cast<std::size_t>(row)];
}

void RewrappingScreen::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (!pending_.empty()) {
      pending_.push_back(c);
      if (pending_.size() == 2 && (c == '(' || c == ')')) {
        continue;  // a character set named by the next one
      } else if (pending_.size() == 3 && pending_[1] != '[') {
        pending_.clear();
      } else if (pending_.size() == 2 && c != '[') {
        pending_.clear();  // ESC and one character: nothing drawn
      } else if (pending_.size() > 2 && c >= 0x40 && c <= 0x7e) {
        Control(std::string_view(pending_).substr(2));
        pending_.clear();
      }
      continue;
    }
    if (c == '\x1b') {
      pending_.push_back(c);  // empty until now
    } else if (alternate_) {
      continue;  // the main screen sees nothing of it
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      ++row_;
      RowAt(row_);
    } else if (c >= 0x20 && c < 0x7f) {
      Put(c);
    }
  }
}

void RewrappingScreen::Put(char c) {
  if (column_ == columns_) {  // held at the end: this one starts the next row
    RowAt(row_).wrapped = true;
    ++row_;
    column_ = 0;
  }
  RowAt(row_).cells[static_cast<std::size_t>(column_)] = c;
  ++column_;
}

void RewrappingScreen::Control(std::string_view sequence) {
  if (sequence == "?1049h") {
    alternate_ = true;
  } else if (sequence == "?1049l") {
    alternate_ = false;
  } else if (alternate_) {
    return;
  } else if (sequence == "K") {
    Row& row = RowAt(row_);
    const int from = std::min(column_, columns_ - 1);
    std::fill(row.cells.begin() + from, row.cells.end(), ' ');
    row.wrapped = false;
  } else if (sequence == "A") {
    row_ = std::max(row_ - 1, 0);
    column_ = std::min(column_, columns_ - 1);
  }
}

void RewrappingScreen::Resize(int columns) {
  // Each line whole, as the rows wrapped it, and the cursor's place in its line.
  struct Line {
    std::string text;
    std::size_t cursor = std::string::npos;
  };
  std::vector<Line> lines;
  bool continues = false;
  RowAt(row_);
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const Row& row = rows_[static_cast<std::size_t>(r)];
    if (!continues) lines.emplace_back();
    Line& line = lines.back();
    if (r == row_) line.cursor = line.text.size() + static_cast<std::size_t>(column_);
    line.text += row.cells;
    continues = row.wrapped;
    if (!continues) line.text.erase(line.text.find_last_not_of(' ') + 1);
  }
  columns_ = columns;
  const auto width = static_cast<std::size_t>(columns);
  rows_.clear();
  for (const Line& line : lines) {
    const int first = static_cast<int>(rows_.size());
    const std::size_t rows = std::max<std::size_t>(1, (line.text.size() + width - 1) / width);
    for (std::size_t r = 0; r < rows; ++r) {
      std::string cells = line.text.substr(r * width, width);
      cells.resize(width, ' ');
      rows_.push_back({cells, r + 1 < rows});
    }
    if (line.cursor == std::string::npos) continue;
    if (line.cursor > 0 && line.cursor % width == 0 && line.cursor >= line.text.size()) {
      row_ = first + static_cast<int>(line.cursor / width) - 1;  // held at the end of a row
      column_ = columns;
    } else {
      row_ = first + static_cast<int>(line.cursor / width);
      column_ = static_cast<int>(line.cursor % width);
    }
    for (int r = static_cast<int>(rows_.size()) - 1; r < row_; ++r) RowAt(r).wrapped = true;
    RowAt(row_);
  }
}

std::vector<std::string> RewrappingScreen::Rows() const {
  std::vector<std::string> rows;
  for (const Row& row : rows_)
    rows.push_back(row.cells.substr(0, row.cells.find_last_not_of(' ') + 1));
  return rows;
}

std::vector<std::string> RewrappingScreen::Text() const {
  std::vector<std::string> rows = Rows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace quenbrastile::testing
