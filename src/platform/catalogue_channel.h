#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/number_text.h"

namespace quenbrastile::platform {

class CatalogueChannel;

// Lines written into room the channel has set aside for them: the one way
// to write a line. The place to write next is kept here, a local the
// compiler holds in a register, where the channel's own would be read back
// after every line, since written bytes may alias anything. Only one lives
// at a time, and it gives its place back to the channel when it goes.
class ReservedLines {
 public:
  ReservedLines(const ReservedLines&) = delete;
  ReservedLines& operator=(const ReservedLines&) = delete;
  inline ~ReservedLines();

  // Appends the text and a line feed.
  void WriteLine(std::string_view text) {
    if (text.size() >= static_cast<std::size_t>(end_ - out_)) Overflow();
    out_ = std::copy(text.begin(), text.end(), out_);
    *out_++ = '\n';
  }

  // Appends `left` joined with a number's text, then `right`, and a line
  // feed: the run-time's joining of texts, done where the line goes. The
  // number (WholeNumber, RealNumber) writes its text straight into the
  // buffer with `number.PutAt(out)`, at most kLongestNumberText characters,
  // so its digits are never copied.
  template <typename Number>
  void WriteNumberLine(std::string_view left, const Number& number, std::string_view right = {}) {
    if (RoomForNumberLine(left, right) > static_cast<std::size_t>(end_ - out_)) Overflow();
    out_ = std::copy(right.begin(), right.end(),
                     number.PutAt(std::copy(left.begin(), left.end(), out_)));
    *out_++ = '\n';
  }

  // The room a number line takes at most, its line feed included.
  static constexpr std::size_t RoomForNumberLine(std::string_view left,
                                                 std::string_view right = {}) {
    return left.size() + kLongestNumberText + right.size() + 1;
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

class BackgroundWriter;

// A text file written line by line. Lines collect in a fixed buffer that
// goes out in large writes, so memory stays flat however long the file.
// Overlapped, a full buffer goes out on a thread of its own while the next
// fills, two buffers in all; the first is written there only once it is
// full, so a file that fits in one is written on the main line alone.
class CatalogueChannel {
 public:
  static constexpr std::size_t kDefaultBufferSize = 1024 * 1024;
  enum class Writing { kOnTheMainLine, kOverlapped };

  explicit CatalogueChannel(std::unique_ptr<ReplacementFile> file,
                            std::size_t buffer_size = kDefaultBufferSize,
                            Writing writing = Writing::kOnTheMainLine);
  CatalogueChannel(CatalogueChannel&&) noexcept;
  CatalogueChannel& operator=(CatalogueChannel&&) = delete;
  // Waits for a write under way, then abandons the file unless closed.
  ~CatalogueChannel();

  // Room for `most` bytes of lines in the buffer, written through the
  // ReservedLines returned: many lines for the cost of one check. What is
  // buffered goes out first when the room is not left. Refused while an
  // earlier reservation lives, whose lines the new one would write over.
  ReservedLines Reserve(std::size_t most);

  // Writes what is buffered, waits until every write has ended and puts the
  // file in place. Without it, the file is abandoned when the channel goes.
  // A write's failure is raised here or at a Reserve, never elsewhere.
  void Close();

 private:
  friend class ReservedLines;
  void Flush();

  std::unique_ptr<ReplacementFile> file_;
  std::unique_ptr<char[]> buffer_;  // the one that fills
  std::unique_ptr<char[]> spare_;   // overlapped: the one being written
  std::size_t capacity_;
  std::size_t used_ = 0;
  bool reserved_ = false;  // a ReservedLines lives
  bool overlapped_;
  std::unique_ptr<BackgroundWriter> writer_;  // last, so that it ends first
};

ReservedLines::~ReservedLines() {
  channel_.used_ = static_cast<std::size_t>(out_ - channel_.buffer_.get());
  channel_.reserved_ = false;
}

// Opens a channel whose file replaces `name` when closed, overlapped where
// the run may use more than one processor.
CatalogueChannel OpenFileForOutput(FileSystem& file_system, std::string_view name);

}  // namespace quenbrastile::platform
