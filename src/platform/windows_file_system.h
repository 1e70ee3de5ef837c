#pragma once

#include "platform/file_system.h"

namespace quenbrastile::platform {

// Replaces files the way a lock file does: the new file is written beside the
// one it replaces under a temporary name, flushed to the disk and moved over
// it in one step only when complete. A link is followed, so its target is
// replaced and the link stays.
class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReplacementFile> CreateReplacement(std::string_view name) override;
};

}  // namespace quenbrastile::platform
