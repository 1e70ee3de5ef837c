#!/usr/bin/env bash
# The catalogue held open by another program while a run replaces it, staged
# under Wine with a second process holding it in each share mode. One that
# lets go after 0.5 s, within the run's retries, must not fail the run; one
# that holds it for 10 s must end it with the message that names the cause,
# the earlier catalogue as it was and nothing left beside it.
#
#   wine_holders_test.sh WINE PROGRAM.exe HOLD_FILE.exe
source "$(dirname "$0")/wine_harness.sh" "$1" "$2"
holder_program="$(realpath "$3")"
earlier='"an earlier catalogue" "Sol/Venus"'
answers='2000\n9000\n10000\n'
open_message='quenbrastile: Quenbrastile.ssc is open in another program; close it there and run again'

# What a wait saw: what the holder and the program said, and the folder.
seen() { echo "holder \"$(cat "$scratch/$case.held")\", program \"$(cat "$scratch/$case.err" 2>/dev/null)\", folder: $(ls -A "$work")"; }

# The catalogue a run with no holder writes, for the same seed.
case=reference
work="$scratch/$case"
mkdir -p "$work"
(cd "$work" && printf '%b' "$answers" | "$wine" "$program" --seed 7 >/dev/null 2>"$scratch/$case.err") ||
  fail "the run with no holder failed: $(cat "$scratch/$case.err")"
reference="$work/Quenbrastile.ssc"

# case name, share mode, how long it holds the catalogue (ms), status
while IFS='|' read -r case mode hold status; do
  work="$scratch/$case"
  mkdir -p "$work"
  printf '%s\n' "$earlier" >"$work/Quenbrastile.ssc"
  (cd "$work" && exec "$wine" "$holder_program" Quenbrastile.ssc "$mode" "$hold" >"$scratch/$case.held") &
  holder=$!
  pid=$holder
  until_seen "the holder to have the catalogue" grep -q "^held" "$scratch/$case.held"
  (cd "$work" && printf '%b' "$answers" | exec "$wine" "$program" --seed 7 >/dev/null 2>"$scratch/$case.err") &
  pid=$!
  { wait "$pid"; } 2>/dev/null
  ended=$?
  if [[ "$status" == 0 ]]; then
    cmp -s "$work/Quenbrastile.ssc" "$reference" || fail "the catalogue is not the seed's"
    [[ ! -s "$scratch/$case.err" ]] || fail "standard error: $(cat "$scratch/$case.err")"
  else
    # The run must have given up while the holder still had it.
    kill -0 "$holder" 2>/dev/null || fail "the holder let go before the run ended"
    [[ "$(cat "$work/Quenbrastile.ssc")" == "$earlier" ]] || fail "the earlier catalogue changed"
    [[ "$(lines_of "$scratch/$case.err")" == "$open_message" ]] ||
      fail "standard error: $(cat "$scratch/$case.err")"
  fi
  [[ "$ended" == "$status" ]] || fail "ended with $ended, not $status"
  holds_the_catalogue_alone "$work" || fail "left behind: $(echo $(ls -A "$work"))"
  kill "$holder" 2>/dev/null
  { wait "$holder"; } 2>/dev/null
  echo "$case: ended with $ended"
done <<'CASES'
shared-with-none-for-0.5-s|none|500|0
shared-for-reading-for-0.5-s|read|500|0
shared-for-reading-and-deletion-for-0.5-s|read-delete|500|0
attributes-only-for-0.5-s|attributes|500|0
shared-with-none-for-10-s|none|10000|1
shared-for-reading-for-10-s|read|10000|1
shared-for-reading-and-deletion-for-10-s|read-delete|10000|1
attributes-only-for-10-s|attributes|10000|1
CASES

# The run lock's file held by another program with no sharing, beside two
# piped runs started together: held 0.5 s, within the retries, the runs
# take turns after it (each status saying what the folder holds); held 10 s,
# each run ends with the line that names the other program's hold, the
# earlier catalogue as it was. The lock is never silently off.
lock_message='quenbrastile: cannot replace Quenbrastile.ssc: its lock file, which two runs take turns by, is open in another program; close it there and run again'
lock_refused='quenbrastile: cannot replace Quenbrastile.ssc: another run is writing the same catalogue; run again once it has finished'
while IFS='|' read -r case hold; do
  work="$scratch/$case"
  mkdir -p "$work"
  printf '%s\n' "$earlier" >"$work/Quenbrastile.ssc"
  : >"$work/.Quenbrastile.ssc.lock"
  (cd "$work" && exec "$wine" "$holder_program" .Quenbrastile.ssc.lock none "$hold" >"$scratch/$case.held") &
  holder=$!
  pid=$holder
  until_seen "the holder to have the lock file" grep -q "^held" "$scratch/$case.held"
  for run in 1 2; do
    (cd "$work" && printf '%b' "$answers" | exec "$wine" "$program" --seed 7 >/dev/null 2>"$scratch/$case.$run.err") &
    eval "run$run=\$!"
  done
  { wait "$run1"; } 2>/dev/null
  ended1=$?
  { wait "$run2"; } 2>/dev/null
  ended2=$?
  pid=
  if [[ "$hold" -ge 10000 ]]; then
    kill -0 "$holder" 2>/dev/null || fail "the holder let go before the runs ended"
    for run in 1 2; do
      [[ "$(lines_of "$scratch/$case.$run.err")" == "$lock_message" ]] ||
        fail "run $run's standard error: $(lines_of "$scratch/$case.$run.err")"
    done
    [[ "$ended1 $ended2" == "1 1" ]] || fail "ended with $ended1 and $ended2, not 1 and 1"
    [[ "$(cat "$work/Quenbrastile.ssc")" == "$earlier" ]] || fail "the earlier catalogue changed"
  else
    # One wrote; the other wrote after it or was refused by it, never both at once.
    [[ "$ended1 $ended2" == "0 0" || "$ended1 $ended2" == "0 1" || "$ended1 $ended2" == "1 0" ]] ||
      fail "ended with $ended1 and $ended2"
    for run in 1 2; do
      err="$(lines_of "$scratch/$case.$run.err")"
      [[ -z "$err" || "$err" == "$lock_refused" ]] || fail "run $run's standard error: $err"
    done
    cmp -s "$work/Quenbrastile.ssc" "$reference" || fail "the catalogue is not the seed's"
    holds_the_catalogue_alone "$work" || fail "left behind: $(echo $(ls -A "$work"))"
  fi
  kill "$holder" 2>/dev/null
  { wait "$holder"; } 2>/dev/null
  echo "$case: ended with $ended1 and $ended2"
done <<'CASES'
lock-file-shared-with-none-for-0.5-s|500
lock-file-shared-with-none-for-10-s|10000
CASES

# Ctrl-C while the run waits for a holder to let go of the catalogue (one
# no look before writing finds, under Wine: opened for its attributes
# alone): the interrupt ends the run as it would anywhere, with its line
# alone, the earlier catalogue as it was and nothing left beside it. The
# hidden file is there from when writing starts until the run ends, and an
# interrupt at either moment must end it so.
case=ctrl-c-while-waiting-for-a-holder
work="$scratch/$case"
mkdir -p "$work"
printf '%s\n' "$earlier" >"$work/Quenbrastile.ssc"
(cd "$work" && exec "$wine" "$holder_program" Quenbrastile.ssc attributes 10000 >"$scratch/$case.held") &
holder=$!
pid=$holder
until_seen "the holder to have the catalogue" grep -q "^held" "$scratch/$case.held"
mkfifo "$scratch/$case.in"
(cd "$work" && exec "$wine" "$program" <"$scratch/$case.in" >/dev/null 2>"$scratch/$case.err") &
pid=$!
exec 7>"$scratch/$case.in"
printf '20\n9000\n10000\n' >&7
until_seen "the new catalogue to be made" writing_in "$work"
kill -INT "$pid"
{ wait "$pid"; } 2>/dev/null
ended=$?
exec 7>&-
[[ "$ended" == 58 ]] || fail "ended with $ended, not 58"
[[ "$(lines_of "$scratch/$case.err")" == 'quenbrastile: stopped by Ctrl-C; no catalogue written' ]] ||
  fail "standard error: $(cat "$scratch/$case.err")"
[[ "$(cat "$work/Quenbrastile.ssc")" == "$earlier" ]] || fail "the earlier catalogue changed"
holds_the_catalogue_alone "$work" || fail "left behind: $(echo $(ls -A "$work"))"
kill "$holder" 2>/dev/null
{ wait "$holder"; } 2>/dev/null
echo "$case: ended with $ended"

finish
