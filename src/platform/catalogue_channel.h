#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/number_text.h"

namespace quenbrastile::platform {

class CatalogueChannel;

// Lines written into room a channel has set aside for them, as its own
// LineOutput and NumberLineOutput write them, but with the place to write
// next kept here: a local the compiler holds in a register, where the
// channel's own would be read back after every line, since written bytes
// may alias anything. Gives its place back to the channel when it goes.
class ReservedLines {
 public:
  ReservedLines(const ReservedLines&) = delete;
  ReservedLines& operator=(const ReservedLines&) = delete;
  inline ~ReservedLines();

  void LineOutput(std::string_view text) {
    if (text.size() >= static_cast<std::size_t>(end_ - out_)) Overflow();
    out_ = std::copy(text.begin(), text.end(), out_);
    *out_++ = '\n';
  }
  template <typename Number>
  void NumberLineOutput(std::string_view left, const Number& number, std::string_view right = {}) {
    if (left.size() + Text::kCapacity + right.size() >= static_cast<std::size_t>(end_ - out_)) {
      Overflow();
    }
    out_ = std::copy(right.begin(), right.end(),
                     number.PutAt(std::copy(left.begin(), left.end(), out_)));
    *out_++ = '\n';
  }

 private:
  friend class CatalogueChannel;
  ReservedLines(CatalogueChannel& channel, char* out, char* end)
      : channel_(channel), out_(out), end_(end) {}
  [[noreturn]] static void Overflow();

  CatalogueChannel& channel_;
  char* out_;
  char* const end_;
};

// A text file written line by line. Lines collect in one fixed buffer that
// goes out in large writes, so memory stays flat however long the file.
class CatalogueChannel {
 public:
  static constexpr std::size_t kDefaultBufferSize = 256 * 1024;

  explicit CatalogueChannel(std::unique_ptr<ReplacementFile> file,
                            std::size_t buffer_size = kDefaultBufferSize);

  // Appends the text and a line feed.
  void LineOutput(std::string_view text) {
    if (text.size() >= capacity_) return LineOutputAfterFlush(text, {}, {});
    Reserve(text.size() + 1).LineOutput(text);
  }

  // Appends left, a number's text and right, joined, and a line feed. The
  // number (WholeNumber, RealNumber) writes its text straight into the
  // buffer with `number.PutAt(out)`, at most Text::kCapacity characters:
  // its digits are never copied.
  template <typename Number>
  void NumberLineOutput(std::string_view left, const Number& number, std::string_view right = {}) {
    const std::size_t most = left.size() + Text::kCapacity + right.size() + 1;
    if (most > capacity_) return LineOutputAfterFlush(left, TextOf(number).View(), right);
    Reserve(most).NumberLineOutput(left, number, right);
  }

  // Room for `most` bytes of lines in the buffer, written through the
  // ReservedLines returned: many lines for the cost of one check. What is
  // buffered goes out first when the room is not left.
  ReservedLines Reserve(std::size_t most);

  // Writes what is buffered and puts the file in place. Without it, the file
  // is abandoned when the channel goes.
  void Close();

 private:
  friend class ReservedLines;
  void LineOutputAfterFlush(std::string_view left, std::string_view middle, std::string_view right);
  void Flush();

  std::unique_ptr<ReplacementFile> file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

ReservedLines::~ReservedLines() {
  channel_.used_ = static_cast<std::size_t>(out_ - channel_.buffer_.get());
}

// Opens a channel whose file replaces `name` when closed.
CatalogueChannel OpenFileForOutput(FileSystem& file_system, std::string_view name);

}  // namespace quenbrastile::platform
