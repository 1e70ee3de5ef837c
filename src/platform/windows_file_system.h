#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace quenbrastile::platform {

// What following a link asks of the disk, so that tests can stand in for
// links where the system at hand cannot make them.
class WindowsLinks {
 public:
  virtual ~WindowsLinks() = default;
  // The file's attributes and reparse tag, not following it; nullopt when
  // there is nothing at the path.
  virtual std::optional<FILE_ATTRIBUTE_TAG_INFO> AttributesOf(const std::wstring& path);
  // Where the path leads once every link on the way is followed; sets the
  // last error and returns nullopt when it leads nowhere.
  virtual std::optional<std::wstring> FinalPathOf(const std::wstring& path);
};

// Replaces files the way a lock file does: the new file is written beside the
// one it replaces under a temporary name, marked for deletion from the start
// so that nothing is left however the process ends, flushed to the disk, and
// moved over the old one in one step only when complete. A symbolic link or
// junction is followed, so its target is replaced and the link stays.
class WindowsFileSystem final : public FileSystem {
 public:
  WindowsFileSystem();
  explicit WindowsFileSystem(WindowsLinks& links) : links_(links) {}

  std::unique_ptr<ReplacementFile> CreateReplacement(std::string_view name) override;

 private:
  WindowsLinks& links_;
};

}  // namespace quenbrastile::platform
