#pragma once

#include <string>
#include <string_view>

namespace quenbrastile::platform {

// UTF-8 to the UTF-16 that Windows' wide calls take, and back.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The system's own text for an error code, without its line end.
std::string SystemErrorText(unsigned long error);

// Fails with "<what>: <the system's text for GetLastError()>".
[[noreturn]] void FailWithLastError(std::string_view what);

}  // namespace quenbrastile::platform
