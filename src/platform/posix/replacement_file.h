#pragma once

#include <memory>

#include "platform/file_system.h"
#include "platform/posix/file_system.h"
#include "platform/posix/link_walk.h"

namespace quenbrastile::platform {

// The replacement for the file at `destination`, made with `calls`, as
// file_system.h tells.
std::unique_ptr<ReplacementFile> MakeReplacementFile(FileSystemCalls& calls,
                                                     Destination destination);

}  // namespace quenbrastile::platform
