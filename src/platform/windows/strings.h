#pragma once

#include <string>
#include <string_view>

namespace quenbrastile::platform {

// UTF-8 to the UTF-16 that Windows' wide calls take, and back.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace quenbrastile::platform
