#include "platform/line_reader.h"

#include <algorithm>
#include <cstring>

namespace quenbrastile::platform {

std::optional<TypedLine> LineReader::ReadLine(std::size_t longest) {
  TypedLine line;
  bool any = false;
  last_line_ended_ = false;
  for (;;) {
    if (begin_ == end_) {
      end_ = read_some_(buffer_.data(), buffer_.size());
      begin_ = 0;
      if (end_ == 0) break;
    }
    any = true;
    const char* first = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const auto* newline = static_cast<const char*>(std::memchr(first, '\n', available));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - first) : available;
    const std::size_t room = longest - line.text.size();
    if (take > room) line.cut = true;
    line.text.append(first, std::min(take, room));
    begin_ += take;
    if (newline) {
      ++begin_;
      last_line_ended_ = true;
      return line;
    }
  }
  if (!any) return std::nullopt;
  return line;
}

}  // namespace quenbrastile::platform
