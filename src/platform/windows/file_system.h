#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/system.h"

namespace quenbrastile::platform {

// What following a link and putting the file in place ask of the disk, so
// that tests can stand in for links, and for Windows' own refusals, where
// the system at hand cannot make them.
//
// On Windows the new file is written under a temporary name, marked for
// deletion from the start so that nothing is left however the process ends,
// and moved over the old one in one step. Only symbolic links and junctions
// are followed.
class FileSystemCalls {
 public:
  virtual ~FileSystemCalls() = default;
  // The file's attributes and reparse tag, not following it; nullopt when
  // there is nothing at the path.
  virtual std::optional<FILE_ATTRIBUTE_TAG_INFO> AttributesOf(const std::wstring& path);
  // Where the path leads once every link on the way is followed; sets the
  // last error and returns nullopt when it leads nowhere.
  virtual std::optional<std::wstring> FinalPathOf(const std::wstring& path);
  // Moves the file at `from` over `to` in one step; false, with the last
  // error set, when it cannot.
  virtual bool Move(const std::wstring& from, const std::wstring& to);
};

}  // namespace quenbrastile::platform
