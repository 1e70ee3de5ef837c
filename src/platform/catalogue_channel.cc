#include "platform/catalogue_channel.h"

#include <stdexcept>
#include <utility>

namespace quenbrastile::platform {

CatalogueChannel::CatalogueChannel(std::unique_ptr<ReplacementFile> file, std::size_t buffer_size)
    : file_(std::move(file)), buffer_(new char[buffer_size]), capacity_(buffer_size) {}

ReservedLines CatalogueChannel::Reserve(std::size_t most) {
  if (reserved_) throw std::logic_error("lines reserved while others are");
  if (most > capacity_ - used_) {
    if (!file_) throw std::logic_error("line output on a closed channel");
    Flush();
    if (most > capacity_) throw std::logic_error("more room asked for than the buffer has");
  }
  reserved_ = true;
  return ReservedLines(*this, buffer_.get() + used_, buffer_.get() + used_ + most);
}

void ReservedLines::Overflow() { throw std::logic_error("lines beyond the room set aside"); }

void CatalogueChannel::Close() {
  if (!file_) throw std::logic_error("channel closed twice");
  if (reserved_) throw std::logic_error("channel closed while lines are reserved");
  Flush();
  file_->Commit();
  file_.reset();
  capacity_ = 0;  // any further reservation finds no room, and is refused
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
