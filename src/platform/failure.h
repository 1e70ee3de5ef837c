#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// A platform operation that could not be carried out. The message says what
// failed and why, e.g. "cannot write Quenbrastile.ssc: No space left on device";
// the start routine prints it as the run's one line on standard error.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what>: <reason>", the form every failure message takes.
[[noreturn]] void Fail(std::string_view what, std::string_view reason);

}  // namespace quenbrastile::platform
