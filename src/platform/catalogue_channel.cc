#include "platform/catalogue_channel.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace quenbrastile::platform {

CatalogueChannel::CatalogueChannel(std::unique_ptr<ReplacementFile> file, std::size_t buffer_size)
    : file_(std::move(file)), buffer_(new char[buffer_size]), capacity_(buffer_size) {}

void CatalogueChannel::LineOutput(std::string_view text) {
  if (!file_) throw std::logic_error("line output on a closed channel");
  if (text.size() + 1 > capacity_ - used_) {
    Flush();
    if (text.size() + 1 > capacity_) {  // a line larger than the buffer goes out by itself
      file_->Write(text);
      file_->Write("\n");
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
  buffer_[used_++] = '\n';
}

void CatalogueChannel::Close() {
  if (!file_) throw std::logic_error("channel closed twice");
  Flush();
  file_->Commit();
  file_.reset();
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
