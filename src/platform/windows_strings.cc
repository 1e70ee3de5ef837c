/*
 * Converts between UTF-8 and UTF-16 with one call that measures and one that fills, and builds
 * failure messages from the system's own error text, brought to UTF-8 by Narrow.
 */
#include "platform/windows_strings.h"

#include <windows.h>

#include "platform/failure.h"

namespace quenbrastile::platform {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Passing the length explicitly keeps a terminating null out of the count: the 4 UTF-8 bytes of
  // U+1F600 give 2 UTF-16 units.
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::string narrow(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), size,
                                                                  nullptr, 0, nullptr, nullptr)),
                     '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), static_cast<int>(narrow.size()),
                      nullptr, nullptr);
  return narrow;
}

std::string SystemErrorText(unsigned long error) {
  wchar_t* text = nullptr;
  // No arguments are passed for placeholders such as %1, so FORMAT_MESSAGE_IGNORE_INSERTS has them
  // left as they stand.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "system error " + std::to_string(error);
  std::string message = Narrow({text, length});
  LocalFree(text);
  // System texts usually end in CR LF: "Access is denied.\r\n" becomes "Access is denied."
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

void FailWithSystemError(std::string_view what) {
  // Taken before SystemErrorText runs, whose own system calls may replace it.
  const DWORD error = GetLastError();
  Fail(what, SystemErrorText(error));
}

}  // namespace quenbrastile::platform
