/*
 * Turns Windows error codes into readable text and fails with the text for the calling thread's
 * last error.
 */
#include <windows.h>

#include <string>

#include "platform/failure.h"
#include "platform/windows/strings.h"

namespace quenbrastile::platform {

std::string SystemErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores the address of a buffer it allocates in
  // text, hence the cast; LocalFree gives that buffer back.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "system error " + std::to_string(error);
  std::string message = Narrow({text, length});
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

void FailWithSystemError(std::string_view what) {
  // Read before anything else, since later system calls may replace it.
  const DWORD error = GetLastError();
  Fail(what, SystemErrorText(error));
}

}  // namespace quenbrastile::platform
