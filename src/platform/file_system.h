#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quenbrastile::platform {

// How messages name a folder, given as the user would write it ("" for the
// current folder).
inline std::string FolderName(std::string_view folder) {
  return folder.empty() ? "the current folder" : "folder " + std::string(folder);
}

// What every system says when the new file cannot be made: the folder is
// what refused, and the file is what the user asked for.
inline std::string CannotCreateMessage(std::string_view folder, std::string_view file) {
  return "cannot create a new file in " + FolderName(folder) + " for " + std::string(file);
}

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
