#pragma once

namespace quenbrastile::platform {

// The one line an interrupt leaves on standard error, on every system:
// kStoppedBy, what stopped the run ("SIGINT", "Ctrl-C"), kNothingWritten.
// Plain arrays, so that a signal handler can write them as they stand.
inline constexpr char kStoppedBy[] = "quenbrastile: stopped by ";
inline constexpr char kNothingWritten[] = "; no catalogue written\n";

}  // namespace quenbrastile::platform
