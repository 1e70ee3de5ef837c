#pragma once

#include <string>
#include <string_view>

namespace quenbrastile::platform {

// UTF-8 to the UTF-16 that Windows' wide calls take, and back.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The text as Windows' text files and pipes have it: every line ending in
// CR LF.
std::string WithCrLf(std::string_view text);

}  // namespace quenbrastile::platform
