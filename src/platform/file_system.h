#pragma once

#include <memory>
#include <string_view>

namespace quenbrastile::platform {

// A file being written to replace another. Nothing is visible under its name
// until Commit; destroying it uncommitted leaves any earlier file untouched.
// Every failure throws Failure.
class ReplacementFile {
 public:
  virtual ~ReplacementFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Flushes and closes the file and puts it in place in one step.
  virtual void Commit() = 0;
};

// The disk, behind the one operation the program needs of it, so that tests
// can stand in for it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<ReplacementFile> CreateReplacement(std::string_view name) = 0;
};

}  // namespace quenbrastile::platform
