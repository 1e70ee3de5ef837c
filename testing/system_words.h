#pragma once

// What each system's messages say in that system's own words, for the tests
// that run on both.

namespace quenbrastile::testing {

#ifdef _WIN32
inline constexpr const char* kIsAFolder = "it is a folder";
#else
inline constexpr const char* kIsAFolder = "Is a directory";
#endif

}  // namespace quenbrastile::testing
