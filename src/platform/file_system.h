#pragma once

// Replacing a file so that it is never lost
// =========================================
//
// The catalogue is written as a new file beside the one it replaces and put
// in place in one step, only once complete and on the disk. Whatever ends
// the run, the name holds either the earlier file, whole, or the new one,
// whole. This is the developers' contract; the README tells users what it
// means for them, and the manual page is the reference.
//
// Calling sequence
// ----------------
//
//   auto file = file_system.CreateReplacement(name);  // checks, then makes
//   file->Write(bytes);                                // as often as needed
//   file->Commit();                                    // puts it in place
//
// CreateReplacement finds the file `name` stands for and refuses what must
// not be replaced before anything is made; Write and Commit fail with the
// reason of the call that failed. Every failure throws Failure, whose
// message is the run's one line. Destroying the file before Commit, or a
// failed Commit, gives it up: the earlier file is untouched and nothing is
// left beside it; where something cannot be removed (an append-only folder
// whose flags could not be read beforehand), the message names it.
//
// Two runs at once
// ----------------
//
// Two runs that replace a file in the same folder take turns: each holds a
// lock from before it makes its new file until that file is in place and
// lasting (the end of Commit), or given up. It is the system's own lock,
// which goes with the process, so a killed run never blocks the next.
// Where no lock can be taken (a file system without locks, as some
// network ones are), the run goes on without one, as before there were
// locks.
//
// A run that finds the lock held either waits for it, saying so once on
// standard error (kWaitForIt: someone types the answers, and sees why
// nothing happens), or fails at once, having made nothing (kRefuse: piped
// answers are a script's, which must not hang). A run that waited finds its
// file again under the lock, since the run it waited for may have put
// another file at the name or changed a link on the way.
//
// Only those who may write the catalogue's folder can hold the lock: it is
// taken on a hidden file beside the file replaced, ".Quenbrastile.ssc.lock",
// opened for writing and made with no permission for anyone else, as git's
// index.lock is, so that someone who may only read the folder can neither
// make it nor open it, and a read lock she could take through a descriptor
// open for reading never comes to be. Its name is judged as the name is: a
// link, a folder or a special file there, or another user's file in a
// shared folder, is refused (in a world-writable folder such a file stops
// runs no more than her file at the catalogue's name already does). Its
// holder removes it before letting the lock go, on every way out a run can
// handle: done, failed, an interrupt, a fault signal. A run that locked it
// checks that it is still the file at the name, and begins again where its
// holder removed it meanwhile. A SIGKILL leaves it, empty and unlocked: the
// next run takes it over.
//
// POSIX: flock on the lock file, made 0600 with O_CREAT | O_EXCL |
// O_NOFOLLOW (O_NONBLOCK, no controlling terminal: opening a FIFO someone
// put there does nothing). One made by another user who may write the
// folder cannot be opened: that run goes on without a lock.
//
// Windows: a folder takes no byte-range lock, so the lock is LockFileEx on
// the first byte of a hidden file beside the one replaced,
// ".Quenbrastile.ssc.lock". Its holder alone, once it holds the lock, opens
// it a second time to be deleted on close, so that a waiting or refused
// run's close leaves it be and the holder's end, a kill too, takes it
// away. One left by a power cut, or by a run killed between making it and
// holding it, is empty: the next run takes it over and it goes the same
// way. A run that locks it after its holder let it go finds it on its way
// out (deletion pending), or the name leading to another file, closes it
// and begins again. While the last handle of one on its way out stays, or
// another program holds it without sharing, an open of the name is
// refused: tried again with the waits a holder of the catalogue gets
// (about 2 s), after which the run fails naming the other program's hold,
// having made nothing. Only where the lock file is not there and cannot be
// made (a folder that takes no new file, which the catalogue's making then
// says), or where the file system takes no lock, does a run go on without.
// A link or a folder at the lock's name is refused, neither followed nor
// removed.
//
// States and moves
// ----------------
//
//   locked     the lock taken, as above
//   made       created in the folder of the file it replaces, open for
//              writing, readable by its maker alone, no one else's: unnamed
//              where the system allows, otherwise under a hidden name noted
//              for the fault handler, ".Quenbrastile.ssc.k3x9q2" (the
//              part taken from the file's name cut short where the whole
//              would pass the folder's longest name)
//   written    bytes appended, handed to the disk in stretches as they come
//   synced     flushed: every byte on the disk
//   named      given its hidden name, if it had none, and noted for the
//              fault handler; the last safe point comes next
//   in place   renamed over the earlier file in one step; everything the
//              steps after it need (the folder, opened for its flush) was
//              opened before it, so that a descriptor limit fails the run
//              while nothing has changed
//   taken over given the earlier file's owner and group (where the runner
//              may give them: root always, anyone else the group where she
//              is in it) and permission bits, without the set-user-ID,
//              set-group-ID and sticky bits, as cp keeps them, or the usual
//              mode for a new file: only now, on the file still open, so
//              that no one else could move it while it stood under its
//              hidden name; each call's result is checked, and root's owner
//              checked on the file too
//   lasting    the file flushed again, then its folder; the run checks
//              that the name holds this very file (device and inode), and
//              closes it
//
//   given up   on a failure or an interrupt before "in place": the file
//              closed and its hidden name removed
//   unlocked   after "lasting" or "given up": the lock let go
//
// Once the file is in place, nothing that fails after (the owner, the
// mode, a flush, the check that the name holds it, the close) is a failure
// that would claim no change: all of it is one warning that says what
// could not be done and that the catalogue is in place (or, where the
// name was swapped behind the rename, that it was put there and taken
// away), and Commit returns.
//
// What a kill, a crash or a power cut leaves
// ------------------------------------------
//
//   made to synced   the earlier file; nothing of the new one where it had
//                    no name (the file system reclaims it), else its hidden
//                    name, partly written
//   named            the earlier file and the hidden name, complete
//   in place         the new file, complete; after a power cut before
//   and after        "lasting", the earlier file or the new one (on a FAT
//                    stick, either one, whole, never a name holding neither)
//
// An interrupt (SIGINT, Ctrl-C, ...) before "named" removes what was made
// and the run ends as the signal would end it; from "named" on it waits,
// and once the file is in place the run ends with 0. A fault signal, the
// program's own or sent from outside, removes the hidden name (POSIX
// systems) and then takes its default action, whether or not the file is
// in place yet. A SIGKILL or a power cut cannot clean up: a hidden name may
// be left, never a damaged catalogue. Out of memory, the run undoes what it
// began as for an interrupt and ends with 1, or with 0 once the file is in
// place.
//
// Links
// -----
//
// A link at the name is followed, so its target is replaced and the link
// stays; chains are followed up to the kernel's 40 links. Every component
// of every path on the way is looked up one at a time from the folder
// before it, never resolved by the system in one go. The run's starting
// folder is taken as it is. The new file is made and renamed in the folder
// kept open at the end of that walk, so a link swapped meanwhile redirects
// nothing.
//
// Shared folders
// --------------
//
// No other user decides where a run writes. In a shared folder, one that
// is sticky and that others may write, by everyone (such as /tmp) or by a
// group, whatever another user put there is hers to aim or swap: a link, a
// file or a folder that stands in one and is neither the runner's nor the
// folder owner's is not followed, replaced or entered, wherever it comes on
// the way (as the name, as a link's target, as a folder in the middle of
// either). These are the kernel's fs.protected_symlinks and
// fs.protected_regular=2 rules, kept whether or not the kernel has them on,
// and stretched to folders; ".." is not judged, as it leads back up.
// Another user's file or link at the name is refused before anything is
// written. Where nothing stood at the name, the rename never replaces what
// appeared there meanwhile (renameat2's RENAME_NOREPLACE where the system
// has it, else a look right before the rename): what appeared is judged as
// if it had been there from the start, a file that may be replaced is, and
// anything else is refused, with the earlier state kept. A folder that
// another user owns and may write, and that is not sticky, is hers: what
// she puts there is followed as any program would follow it.
//
// A folder that is append-only or immutable (its inode flags, where the
// file system keeps them) is refused likewise: it would take the new file
// but never let it over the earlier one. A folder that may be written and
// entered but not read (a drop box, mode 0333) takes the catalogue: it is
// only ever searched.
//
// Durability
// ----------
//
// The file is flushed before the rename, and again after it while still
// open (on FAT the file's own entry holds where the new name's data starts
// and how long it is), then its folder, then it is closed. The earlier file
// is kept open (neither for reading nor for writing) from just before the
// rename until the folder is flushed: FAT frees a replaced file's clusters
// when nothing keeps it open any more, and, mounted with -o flush, writes
// that at once, while the name on the disk still leads to them; a power
// cut then would leave a name holding neither catalogue. Where the folder
// may not be read, and so cannot be opened to be flushed, the whole file
// system the file lies on is flushed instead. Once the file is in place a
// failed flush is a warning, not a failure (see above): the catalogue is
// complete, but may not outlive a power cut. A file system that cannot
// flush at all still has every byte written.
//
// Each system's mechanics
// -----------------------
//
// POSIX: the new file is unnamed (Linux's O_TMPFILE) where the file system
// allows it and linked under its hidden name through /proc right before the
// rename; elsewhere (FAT, for one) it has its hidden name from the start.
// The rename is renameat within the folder kept open (renameat2 with
// RENAME_NOREPLACE where nothing stood at the name), the flushes fsync
// (syncfs for a folder that may not be read).
//
// Windows: the new file has its hidden name from the start, with the hidden
// attribute, marked for deletion so that a killed process leaves nothing;
// the mark is cleared right before the move. It is flushed with
// FlushFileBuffers, then renamed over the earlier one with POSIX semantics
// (FileRenameInfoEx, Windows 10 1809 and later on NTFS and ReFS), so that a
// program with the earlier file open, sharing it for deletion, keeps it while
// the name gets the new one; where that is refused or not there, moved with
// MoveFileEx. Either returns only once the rename is on the disk, and the
// catalogue keeps the earlier one's hidden, system and read-only marks. A
// refusal that another program's handle can cause (a sharing or lock
// violation; access denied to a file that is not read-only) is retried
// with growing waits for about 2 s before the run gives up, naming the
// cause. What such a holder can be found by (a handle not sharing
// deletion; without POSIX semantics, any handle) is looked for, with the
// same retries, before anything is written; the rename meets the rest.
// Only symbolic links and junctions are followed; the POSIX owner and link
// rules have no counterpart there.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shown_text.h"

namespace quenbrastile::platform {

// What a run does when another run holds the lock on the file it replaces.
enum class OtherRun { kWaitForIt, kRefuse };

// A file being written to replace another, as above.
class ReplacementFile {
 public:
  virtual ~ReplacementFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Flushes it, puts it in place in one step, and makes that last.
  virtual void Commit() = 0;
};

// The disk, behind the one operation the program needs of it, so that tests
// can stand in for it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<ReplacementFile> CreateReplacement(std::string_view name) = 0;
  // Before anything is asked: fails (throws Failure) where the folder that
  // `name` would be made in is one the user may not write, so that no
  // answers are given for nothing. CreateReplacement still judges all.
  virtual void RefuseAnUnwritableFolder(std::string_view /*name*/) {}
  // The bytes the disk that `name` would be made on can still take for
  // this user, where the system tells; nothing where it does not.
  virtual std::optional<std::uint64_t> FreeSpace(std::string_view /*name*/) { return {}; }
  // `name` in the run's folder in full, from the root (or the drive), as the
  // user would find the catalogue by: the folder as the system names it now,
  // or as the user gave it where that cannot be found out.
  virtual std::string FullPathOf(std::string_view name) { return std::string(name); }
};

// The calls a system's file system makes of the disk, one virtual each, so
// that tests can make any of them fail or stand in where the system cannot
// (each system's folder defines it in its own file_system.h).
class FileSystemCalls;

// Replaces files on the system's own disk, as above; each system's folder
// defines it, beside its FileSystemCalls.
class SystemFileSystem final : public FileSystem {
 public:
  // On the system's own calls; its warnings show `characters` as they are,
  // and `other_run` says what it does when another run holds the lock.
  // Names are taken from `folder` ("" for the current one), which is
  // reached and held here as the current folder would be, so that every
  // rule above holds for it alike; one that is missing or is not a folder
  // fails here (throws Failure).
  explicit SystemFileSystem(TextCharacters characters = TextCharacters::kAscii,
                            OtherRun other_run = OtherRun::kRefuse, std::string_view folder = "");
  explicit SystemFileSystem(FileSystemCalls& calls,
                            TextCharacters characters = TextCharacters::kAscii,
                            OtherRun other_run = OtherRun::kRefuse, std::string_view folder = "");
  ~SystemFileSystem() override;

  std::unique_ptr<ReplacementFile> CreateReplacement(std::string_view name) override;
  void RefuseAnUnwritableFolder(std::string_view name) override;
  std::optional<std::uint64_t> FreeSpace(std::string_view name) override;
  std::string FullPathOf(std::string_view name) override;

 private:
  struct Folder;  // each system's hold on it; none for the current folder
  FileSystemCalls& calls_;
  TextCharacters characters_;
  OtherRun other_run_;
  std::unique_ptr<Folder> folder_;
};

}  // namespace quenbrastile::platform
