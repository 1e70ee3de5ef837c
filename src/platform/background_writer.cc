/*
 * Passes one buffer at a time from the main line to the thread that runs Run. `handed_` carries
 * the whole exchange: Hand fills it, Run empties it once the write has ended, and both Hand and
 * Finish wait for it to be empty.
 */
#include "platform/background_writer.h"

#include "platform/writer_thread.h"

namespace quenbrastile::platform {

BackgroundWriter::BackgroundWriter(ReplacementFile& file)
    : file_(file), thread_(StartThreadWithoutInterrupts([this] { Run(); })) {}

BackgroundWriter::~BackgroundWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWriter::Hand(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  WaitUntilWritten(lock);
  handed_ = bytes;
  lock.unlock();
  changed_.notify_all();
}

void BackgroundWriter::Finish() {
  std::unique_lock lock(mutex_);
  WaitUntilWritten(lock);
}

void BackgroundWriter::WaitUntilWritten(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return handed_.empty(); });
  if (failure_) std::rethrow_exception(failure_);
}

void BackgroundWriter::Run() {
  std::unique_lock lock(mutex_);
  while (!failure_) {
    changed_.wait(lock, [this] { return !handed_.empty() || stopping_; });
    // Tested before the bytes are taken, so a buffer not yet begun is dropped; Finish must come
    // first to keep it.
    if (stopping_) return;
    const std::string_view bytes = handed_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      file_.Write(bytes);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // Set under the same lock that empties `handed_`, so a woken waiter sees the failure.
    failure_ = failure;
    handed_ = {};
    changed_.notify_all();
  }
}

}  // namespace quenbrastile::platform
