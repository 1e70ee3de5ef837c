#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/file_system.h"

namespace quenbrastile::platform {

// Writes buffers to a file on a thread of its own, which takes no interrupt,
// one at a time and in the order they are handed over, while the main line
// fills the next. A write's failure is raised on the main line, at its next
// hand-over or at the finish, and nothing more is written after it.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(ReplacementFile& file);
  // A write under way ends first; the file itself is left to its owner.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Waits until the bytes handed over before are written, raising a failure
  // of theirs here, then hands these over. They must stay as they are
  // until the next hand-over or the finish returns.
  void Hand(std::string_view bytes);

  // Waits until every byte handed over is written, raising a failure here.
  void Finish();

 private:
  void Run();
  void WaitUntilWritten(std::unique_lock<std::mutex>& lock);

  ReplacementFile& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view handed_;  // being written, or to be; empty once written
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last, so that it starts once the rest is ready
};

}  // namespace quenbrastile::platform
