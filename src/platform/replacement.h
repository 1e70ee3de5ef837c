#pragma once

// What every system's file system does alike to replace a file: the name the
// new file goes by, the links followed to the file to replace, and how the
// messages name the folder and the file.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/failure.h"

namespace quenbrastile::platform {

// How messages name a folder, given as the user would write it ("" for the
// current folder).
inline std::string FolderName(std::string_view folder) {
  return folder.empty() ? "the current folder" : "folder " + std::string(folder);
}

// What follows the reason a folder may not be written, before any question.
inline constexpr std::string_view kWhereToWrite =
    "quenbrastile --where tells which folders Celestia reads add-ons from";

// What every system says when the new file cannot be made: the folder is
// what refused, and the file is what the user asked for.
inline std::string CannotCreateMessage(std::string_view folder, std::string_view file) {
  return "cannot create a new file in " + FolderName(folder) + " for " + std::string(file);
}

// How many characters a temporary name adds to the file's: a dot before it,
// and a dot and six random characters after it.
inline constexpr std::size_t kTemporaryNameExtra = 8;

// The name a replacement goes by beside the file it replaces: hidden, and
// not ending in the catalogue's suffix, so that nothing reads it
// half-written, e.g. ".Quenbrastile.ssc.k3x9q2". Six characters from the
// random number keep one run's name from meeting another's. Where the whole
// would pass `name_limit` (the folder's longest name), the part taken from
// the file's name is cut short, never inside a character, so that any name
// the folder holds can be replaced.
template <typename Char>
std::basic_string<Char> TemporaryName(std::basic_string_view<Char> file_name, std::uint32_t random,
                                      std::size_t name_limit = std::size_t(-1)) {
  constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr auto kBase = static_cast<std::uint32_t>(kLetters.size());
  if (name_limit >= kTemporaryNameExtra && file_name.size() > name_limit - kTemporaryNameExtra) {
    std::size_t kept = name_limit - kTemporaryNameExtra;
    const auto continues = [](Char c) {
      const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
      // A UTF-8 continuation byte, or the second half of a UTF-16 pair.
      return sizeof(Char) == 1 ? (unit & 0xC0) == 0x80 : unit >= 0xDC00 && unit <= 0xDFFF;
    };
    while (kept > 0 && continues(file_name[kept])) --kept;
    file_name = file_name.substr(0, kept);
  }
  std::basic_string<Char> name(1, Char('.'));
  name += file_name;
  name += Char('.');
  for (int i = 0; i < 6; ++i, random /= kBase) {
    name += Char(kLetters[random % kBase]);
  }
  return name;
}

// What a run says of another run that holds the lock on the same file: at a
// terminal, once, before it waits; with answers piped, as its failure.
inline std::string WaitingForAnotherRunMessage(std::string_view shown) {
  return "another run is writing " + std::string(shown) + "; waiting for it to finish";
}
[[noreturn]] inline void FailForAnotherRun(std::string_view shown) {
  Fail("cannot replace " + std::string(shown),
       "another run is writing the same catalogue; run again once it has finished");
}

// How many names TakeTemporaryName offers before it gives up.
inline constexpr int kTemporaryNameAttempts = 100;

// Offers `take` temporary names for `file_name` until it takes one (returns
// true). A name already in use (`in_use()` after a refusal) is passed over;
// any other refusal, or a hundred names in use, which only a folder full of
// leftovers could hold, ends it with false and the refusal's error still set.
template <typename Char, typename Take, typename InUse>
bool TakeTemporaryName(std::basic_string_view<Char> file_name, Take take, InUse in_use,
                       std::size_t name_limit = std::size_t(-1)) {
  std::random_device random;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    if (take(TemporaryName(file_name, random(), name_limit))) return true;
    if (!in_use()) break;
  }
  return false;
}

// What stands at a path, not following it.
enum class PathKind { kNothing, kFile, kDirectory, kSpecial, kLink };

// The failure for a folder or a special file at the name: neither is
// replaced.
[[noreturn]] inline void FailAsNoFile(PathKind kind, std::string_view shown) {
  Fail("cannot replace " + std::string(shown),
       kind == PathKind::kDirectory ? "Is a directory" : "not a regular file");
}

// How many links a name may lead through before it counts as a loop.
inline constexpr int kMostLinkHops = 40;

// Follows links from `path` the way opening it for writing would, so that the
// file a link points to is the one replaced, and returns where they end: at
// nothing (a new file) or at a regular file. `look(path)` says what stands
// there; `follow(path)` is where a link leads; `shown(path)` names it for
// messages, and `name` is what the user asked for.
template <typename Path, typename Look, typename Follow, typename Shown>
Path FollowLinks(Path path, std::string_view name, Look look, Follow follow, Shown shown) {
  for (int hops = 0;; ++hops) {
    switch (const PathKind kind = look(path)) {
      case PathKind::kNothing:
      case PathKind::kFile:
        return path;
      case PathKind::kDirectory:
      case PathKind::kSpecial:
        FailAsNoFile(kind, shown(path));
      case PathKind::kLink:
        break;
    }
    if (hops == kMostLinkHops) {
      Fail("cannot replace " + std::string(name), "Too many levels of symbolic links");
    }
    path = follow(path);
  }
}

}  // namespace quenbrastile::platform
