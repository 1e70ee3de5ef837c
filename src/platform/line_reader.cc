#include "platform/line_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quenbrastile::platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

}  // namespace

// Called once the input's first bytes are in; reads on only while what has
// come could still be the mark's start, so that a terminal's first short
// line is never waited on for more. An end of input met meanwhile (Ctrl-D at
// a terminal) is kept for the line's own read.
void LineReader::SkipByteOrderMark() {
  at_start_ = false;
  for (;;) {
    const std::string_view held(buffer_.data() + begin_, end_ - begin_);
    if (held.starts_with(kByteOrderMark)) {
      begin_ += kByteOrderMark.size();
      return;
    }
    if (!kByteOrderMark.starts_with(held) || held.size() == kByteOrderMark.size()) return;
    const std::size_t got = read_some_(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
      end_pending_ = true;
      return;
    }
    end_ += got;
  }
}

std::optional<TypedLine> LineReader::ReadLine(std::size_t longest, OverlongLine overlong) {
  TypedLine line;
  bool any = false;
  last_line_ended_ = false;
  for (;;) {
    if (begin_ == end_) {
      end_ = end_pending_ ? 0 : read_some_(buffer_.data(), buffer_.size());
      end_pending_ = false;
      begin_ = 0;
      if (end_ == 0) break;
      if (at_start_) {
        SkipByteOrderMark();
        if (begin_ == end_) continue;  // the mark alone, so far
      }
    }
    any = true;
    const char* first = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const auto* newline = static_cast<const char*>(std::memchr(first, '\n', available));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - first) : available;
    if (!line.cut) {
      // Held: `longest` characters, and one byte more where it may be the
      // CR of the line end, which only the byte after it tells.
      const std::size_t room = longest + 1 - line.text.size();
      line.text.append(first, std::min(take, room));
      if (take > room || (line.text.size() == longest + 1 && line.text.back() != '\r')) {
        line.cut = true;
        line.text.resize(longest);
      }
    }
    begin_ += take;
    if (newline) {
      ++begin_;
      last_line_ended_ = true;
      return line;
    }
    if (line.cut && overlong == OverlongLine::kStopReading) return line;
  }
  if (!any) return std::nullopt;
  return line;
}

}  // namespace quenbrastile::platform
