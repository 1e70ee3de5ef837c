#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quenbrastile::platform {

// One line as read, without its line end. A line longer than the reader was
// asked to hold comes back `cut`: only its start is kept. The CR of a CRLF
// line end stays at its end for the parser to drop.
struct TypedLine {
  std::string text;
  bool cut = false;
  std::size_t number = 0;  // its place in the input, counting from 1; 0 where untold
  bool operator==(const TypedLine&) const = default;
};

// What to do with the rest of a line found too long: read on to its end,
// where someone typed it and the next line is theirs (a terminal's line is
// bounded anyway), or read nothing more, where the input is a script's and
// may never end a line (`< /dev/zero`).
enum class OverlongLine { kReadToItsEnd, kStopReading };

// Splits what a read function hands over into lines, keeping what it read
// past a line end for the next line. A UTF-8 byte-order mark at the very
// start of the input (an answers file saved by Notepad) is no part of it.
class LineReader {
 public:
  // Fills the buffer with what there is and returns how much; 0 at the end.
  using ReadSome = std::function<std::size_t(char* buffer, std::size_t size)>;

  explicit LineReader(ReadSome read_some) : read_some_(std::move(read_some)) {}

  // The next line without its '\n'; a last line needs none. nullopt at the
  // end of input. A line longer than `longest` characters, not counting the
  // CR of its line end, comes back cut to its first `longest`, so that it is
  // never held whole; it is found so as its first character past them comes.
  std::optional<TypedLine> ReadLine(std::size_t longest,
                                    OverlongLine overlong = OverlongLine::kReadToItsEnd);

  // Whether the line read last came with its line end; a last line, or one
  // sent on with Ctrl-D at a terminal, may have none.
  bool LastLineEnded() const { return last_line_ended_; }

 private:
  ReadSome read_some_;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool last_line_ended_ = false;
  bool at_start_ = true;      // where a byte-order mark may stand
  bool end_pending_ = false;  // the input ended while the mark was looked for

  void SkipByteOrderMark();
};

}  // namespace quenbrastile::platform
