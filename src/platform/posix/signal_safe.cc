#include "platform/posix/signal_safe.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbrastile::platform {

bool WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteAll(int fd, const char* text) { return WriteAll(fd, text, std::strlen(text)); }

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

}  // namespace quenbrastile::platform
