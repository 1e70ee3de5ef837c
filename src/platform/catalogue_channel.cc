#include "platform/catalogue_channel.h"

#include <stdexcept>
#include <utility>

namespace quenbrastile::platform {

CatalogueChannel::CatalogueChannel(std::unique_ptr<ReplacementFile> file, std::size_t buffer_size)
    : file_(std::move(file)), buffer_(new char[buffer_size]), capacity_(buffer_size) {}

void CatalogueChannel::LineOutputAfterFlush(std::string_view left, std::string_view middle,
                                            std::string_view right) {
  if (!file_) throw std::logic_error("line output on a closed channel");
  Flush();
  if (left.size() + middle.size() + right.size() >= capacity_) {  // out by itself
    file_->Write(left);
    file_->Write(middle);
    file_->Write(right);
    file_->Write("\n");
    return;
  }
  char* out = std::copy(left.begin(), left.end(), buffer_.get());  // empty once flushed
  out = std::copy(middle.begin(), middle.end(), out);
  out = std::copy(right.begin(), right.end(), out);
  *out++ = '\n';
  used_ = static_cast<std::size_t>(out - buffer_.get());
}

ReservedLines CatalogueChannel::Reserve(std::size_t most) {
  if (most > capacity_ - used_) {
    if (!file_) throw std::logic_error("line output on a closed channel");
    Flush();
    if (most > capacity_) throw std::logic_error("more room asked for than the buffer has");
  }
  return ReservedLines(*this, buffer_.get() + used_, buffer_.get() + used_ + most);
}

void ReservedLines::Overflow() { throw std::logic_error("lines beyond the room set aside"); }

void CatalogueChannel::Close() {
  if (!file_) throw std::logic_error("channel closed twice");
  Flush();
  file_->Commit();
  file_.reset();
  capacity_ = 0;  // any further line takes the slow path, which refuses it
}

void CatalogueChannel::Flush() {
  if (used_ == 0) return;
  file_->Write({buffer_.get(), used_});
  used_ = 0;
}

CatalogueChannel OpenFileForOutput(FileSystem& file_system, std::string_view name) {
  return CatalogueChannel(file_system.CreateReplacement(name));
}

}  // namespace quenbrastile::platform
