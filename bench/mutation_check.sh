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
ninja -C "$work/build" -j 4 unit_tests >/dev/null

# file#perl substitution#test filter#what the fault breaks
mutants=(
  'src/platform/posix/replacement_file.cc#s/st_mode & 0777\) : NewFileMode/st_mode & 07777) : NewFileMode/#PosixFileSystemTest.NewFileGetsTheUsualModeAndAReplacedOneKeepsItsMode#special bits kept on a replaced catalogue'
  'src/add_on_folder.cc#s/\(entry.size\(\) == 1 \|\| entry\[1\] == .\/.\)/true/#AddOnFolder.*#~name joined to the home folder'
  'src/add_on_folder.cc#s/ && joined.back\(\) != .\/. && joined.back\(\) != separator//#AddOnFolder.*#a separator doubled after a data folder ending in one'
  'src/celestia_configuration.cc#s/^.*text_\[at_ \+ 1\] == .-. \|\|.*$//m#ReadConfiguration.*#a signed exponent breaking a value'
  'src/platform/unit_random.cc#s/part < 2/part < 1/#SeededUnitRandom.*#32 random bits in an unforeseeable seed'
  'src/platform/posix/link_walk.cc#s/\+\+hops_ > kMostLinkHops/++hops_ >= kMostLinkHops/#PosixFileSystemTest.AChainOfFortyLinksIsFollowedAndOneMoreIsRefused#a chain of 40 links refused'
)

survived=0
for mutant in "${mutants[@]}"; do
  IFS='#' read -r file substitution filter what <<<"$mutant"
  cp "$work/$file" "$work/$file.kept"
  perl -0pi -e "$substitution" "$work/$file"
  if cmp -s "$work/$file" "$work/$file.kept"; then
    echo "mutation check: the fault '$what' no longer applies to $file; update this script" >&2
    exit 2
  fi
  ninja -C "$work/build" -j 4 unit_tests >/dev/null
  if "$work/build/unit_tests" --gtest_filter="$filter" >/dev/null 2>&1; then
    echo "SURVIVED: $what ($file)"
    survived=$((survived + 1))
  else
    echo "caught: $what"
  fi
  mv "$work/$file.kept" "$work/$file"
done
ninja -C "$work/build" -j 4 unit_tests >/dev/null
[[ "$survived" == 0 ]] || { echo "mutation check: $survived of ${#mutants[@]} faults survived" >&2; exit 1; }
echo "mutation check: all ${#mutants[@]} faults caught"
