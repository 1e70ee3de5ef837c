#pragma once

#include "platform/file_system.h"

namespace quenbrastile::platform {

// Replaces files the way a lock file does: the new file is written beside the
// one it replaces under a temporary name, flushed to the disk and renamed over
// it only when complete. A link is followed, so its target is replaced and the
// link stays; the replaced file's permission bits carry over.
class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReplacementFile> CreateReplacement(std::string_view name) override;
};

}  // namespace quenbrastile::platform
