/*
 * Reserve lends out part of the buffer, the ReservedLines returned moves `used_` on when it goes,
 * and Flush sends the buffer out, directly or through a BackgroundWriter. Close flushes what is
 * left and commits.
 */
#include "platform/catalogue_channel.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/background_writer.h"
#include "platform/writer_thread.h"

namespace quenbrastile::platform {

CatalogueChannel::CatalogueChannel(std::unique_ptr<ReplacementFile> file, std::size_t buffer_size,
                                   Writing writing)
    : file_(std::move(file)),
      buffer_(new char[buffer_size]),
      capacity_(buffer_size),
      overlapped_(writing == Writing::kOverlapped) {}

// The writer refers to the file object, not to `file_`, so a move leaves it valid.
CatalogueChannel::CatalogueChannel(CatalogueChannel&&) noexcept = default;

CatalogueChannel::~CatalogueChannel() = default;

ReservedLines CatalogueChannel::Reserve(std::size_t most) {
  if (reserved_) throw std::logic_error("lines reserved while others are");
  // With a buffer of 64 and lines of 11 bytes, five lines leave 9 bytes free, so the sixth flushes
  // first.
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
  // A file that fits in one buffer starts no thread for it.
  if (!writer_) overlapped_ = false;
  Flush();
  if (writer_) {
    // Finish comes before the reset because the writer's destructor raises no failure and may drop
    // a waiting buffer; a failure raised here skips the Commit.
    writer_->Finish();
    writer_.reset();
  }
  file_->Commit();
  file_.reset();
  capacity_ = 0;  // any further reservation finds no room, and is refused
}

void CatalogueChannel::Flush() {
  if (used_ == 0) return;
  if (overlapped_ && !writer_) {
    try {
      spare_.reset(new char[capacity_]);
      writer_ = std::make_unique<BackgroundWriter>(*file_);
    } catch (const std::system_error&) {
      overlapped_ = false;  // no thread to be had: written here, as on one processor
    }
  }
  if (writer_) {
    writer_->Hand({buffer_.get(), used_});
    // Hand returns only once the write before has ended, so the spare buffer is free to fill.
    // Swapping moves the pointers alone, and the bytes handed over stay where they are.
    std::swap(buffer_, spare_);
  } else {
    file_->Write({buffer_.get(), used_});
  }
  used_ = 0;
}

CatalogueChannel OpenFileForOutput(FileSystem& file_system, std::string_view name) {
  return CatalogueChannel(file_system.CreateReplacement(name), CatalogueChannel::kDefaultBufferSize,
                          ProcessorsThisRunMayUse() > 1
                              ? CatalogueChannel::Writing::kOverlapped
                              : CatalogueChannel::Writing::kOnTheMainLine);
}

}  // namespace quenbrastile::platform
