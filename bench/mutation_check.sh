#!/usr/bin/env bash
# A check on the tests, not a test: faults the suite once let through are
# put back into a copy of the committed tree one at a time, and the tests
# that hold each promise must fail on it. A mutant that survives is a
# promise no test holds any more.
#
#   bench/mutation_check.sh
set -euo pipefail

top="$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git -C "$top" archive HEAD | tar -x -C "$work"
cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$work/build" -j 4 >/dev/null

# file#perl substitution#test binary#test filter#what the fault breaks
mutants=(
  'src/platform/posix/replacement_file.cc#s/st_mode & 0777\) : NewFileMode/st_mode & 07777) : NewFileMode/#unit_tests#PosixFileSystemTest.NewFileGetsTheUsualModeAndAReplacedOneKeepsItsMode#special bits kept on a replaced catalogue'
  'src/add_on_folder.cc#s/\(entry.size\(\) == 1 \|\| entry\[1\] == .\/.\)/true/#unit_tests#AddOnFolder.*#~name joined to the home folder'
  'src/add_on_folder.cc#s/ && joined.back\(\) != .\/. && joined.back\(\) != separator//#unit_tests#AddOnFolder.*#a separator doubled after a data folder ending in one'
  'src/celestia_configuration.cc#s/^.*text_\[at_ \+ 1\] == .-. \|\|.*$//m#unit_tests#ReadConfiguration.*#a signed exponent breaking a value'
  'src/platform/unit_random.cc#s/part < 2/part < 1/#unit_tests#SeededUnitRandom.*#32 random bits in an unforeseeable seed'
  'src/platform/posix/link_walk.cc#s/\+\+hops_ > kMostLinkHops/++hops_ >= kMostLinkHops/#unit_tests#PosixFileSystemTest.AChainOfFortyLinksIsFollowedAndOneMoreIsRefused#a chain of 40 links refused'
  'src/platform/posix/file_system.cc#s/\{ return fsync\(readable\); \}/{ return readable * 0; }/#unit_tests#PosixFileSystemTest.TheFolderIsFlushedOnTheDiskAfterTheRename#the folder left unflushed after the rename'
  'src/platform/posix/interrupts.cc#s/if \(for_the_handler.in_place\) \{/if (false) {/#unit_tests#StartProgram.OutOfMemory*#out of memory once in place taken for a failure'
  'src/platform/posix/file_system.cc#s/const int locked = flock\(fd, LOCK_EX \| LOCK_NB\);/const int locked = fd * 0;/#end_to_end_tests#TwoRuns/TwoRunsAtOnce.*/PipedFirstAnswersFirst#two runs in one folder with no lock between them'
  'src/platform/failure.cc#s/^  if \(cursor_line_owner != nullptr\) cursor_line_owner->TakeAwayForAMessage\(\);$//m#end_to_end_tests#Ends/AMessageAfterTheLine.*#a warning written over the progress line'
  'src/platform/posix/progress_line.cc#s/^  if \(!isatty\(STDERR_FILENO\)\) return nullptr;$//m#end_to_end_tests#PosixEndToEndTest.TheProgressLineNeverGoesIntoAPipe#the progress line put into a pipe'
)

survived=0
for mutant in "${mutants[@]}"; do
  IFS='#' read -r file substitution binary filter what <<<"$mutant"
  cp "$work/$file" "$work/$file.kept"
  perl -0pi -e "$substitution" "$work/$file"
  if cmp -s "$work/$file" "$work/$file.kept"; then
    echo "mutation check: the fault '$what' no longer applies to $file; update this script" >&2
    exit 2
  fi
  ninja -C "$work/build" -j 4 >/dev/null
  if "$work/build/$binary" --gtest_filter="$filter" >/dev/null 2>&1; then
    echo "SURVIVED: $what ($file)"
    survived=$((survived + 1))
  else
    echo "caught: $what"
  fi
  mv "$work/$file.kept" "$work/$file"
done
[[ "$survived" == 0 ]] || { echo "mutation check: $survived of ${#mutants[@]} faults survived" >&2; exit 1; }
echo "mutation check: all ${#mutants[@]} faults caught"
