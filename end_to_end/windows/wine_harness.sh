# What the Wine-side tests share; sourced, with the Wine to run and the
# program as its arguments:
#
#   source wine_harness.sh WINE PROGRAM.exe
#
# It sets `wine`, `program` and a `scratch` folder that goes at the end;
# each test names its `case`, sets `pid` to the run it watches, defines
# `seen` to show what a wait saw, calls `fail` for each fault, and ends with
# `finish`.
set -uo pipefail
wine="$1"
program="$(realpath "$2")"
export WINEDEBUG=-all
scratch="$(mktemp -d)"
trap 'exec 7>&- 2>/dev/null; rm -rf "$scratch"' EXIT
trap "" PIPE  # keys typed at a program that has gone fail, and are reported, rather than end the test
failures=0

fail() {
  echo "FAIL ($case): $*" >&2
  failures=$((failures + 1))
}

# The one wait: runs the command every 20 ms for up to 60 s until it
# succeeds, while the program runs; once the program has gone, its answer
# then is the last. With no program to watch (`pid` empty) it waits the
# whole 60 s: for what wineserver does once a run has gone, which closes its
# handles, and so deletes the files they were to delete, a moment after the
# process has ended. A failure names what was awaited and what `seen` (each
# test's own: the screen, the folder) showed then.
until_seen() {
  local what="$1"
  shift
  for _ in $(seq 3000); do
    "$@" && return 0
    if [[ -n "$pid" ]] && ! kill -0 "$pid" 2>/dev/null; then
      "$@" && return 0
      fail "waited for $what; the program ended, and saw: $(seen)"
      return 1
    fi
    sleep 0.02
  done
  fail "waited 60 s for $what; saw: $(seen)"
  return 1
}

# The new catalogue is being written in the folder: its hidden temporary
# file (not the lock file beside it) has bytes in it.
writing_in() { [[ -n "$(find "$1" -maxdepth 1 -name '.Quenbrastile.ssc.??????' -size +0c)" ]]; }

# The folder holds the catalogue alone.
holds_the_catalogue_alone() { [[ "$(ls -A "$1")" == "Quenbrastile.ssc" ]]; }

# A text file the program wrote, its CR LF line ends read as LF: Windows'
# text files have them on every line, so a line ending in LF alone comes
# out marked, and fails the comparison it is read for.
lines_of() { sed 's/\r$//; t; s/$/ [a line end without its CR]/' "$1"; }

finish() { exit $((failures > 0)); }
