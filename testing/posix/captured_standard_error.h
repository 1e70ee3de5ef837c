#pragma once

// What the code under test writes on standard error, caught at the descriptor
// itself, so that stdio and write(2) are caught alike.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace quenbrastile::testing {

// Standard error goes to a temporary file from construction until Take(),
// which gives it back and returns what was written meanwhile.
class CapturedStandardError {
 public:
  CapturedStandardError() : file_(std::tmpfile(), &std::fclose) {
    std::fflush(stderr);
    if (!file_) Refuse("cannot create the file standard error goes to");
    kept_ = dup(STDERR_FILENO);
    if (kept_ < 0) Refuse("cannot keep standard error");
    if (dup2(fileno(file_.get()), STDERR_FILENO) < 0) {
      const int error = errno;
      close(kept_);
      errno = error;
      Refuse("cannot send standard error to a file");
    }
  }
  ~CapturedStandardError() { GiveBack(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  std::string Take() {
    GiveBack();
    std::string text;
    std::rewind(file_.get());
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_.get())) > 0;) {
      text.append(buffer, got);
    }
    if (std::ferror(file_.get())) Refuse("cannot read what standard error was given");
    return text;
  }

 private:
  [[noreturn]] static void Refuse(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }
  void GiveBack() {
    if (kept_ < 0) return;
    std::fflush(stderr);
    dup2(kept_, STDERR_FILENO);
    close(kept_);
    kept_ = -1;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  int kept_ = -1;
};

}  // namespace quenbrastile::testing
