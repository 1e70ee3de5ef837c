#pragma once

#include <string_view>

namespace quenbrastile {

// The catalogue's name, as the run writes it and --where looks for it.
inline constexpr std::string_view kCatalogueFileName = "Quenbrastile.ssc";

}  // namespace quenbrastile
