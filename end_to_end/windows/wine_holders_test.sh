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
