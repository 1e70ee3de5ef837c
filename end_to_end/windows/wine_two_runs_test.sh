#!/usr/bin/env bash
# Two runs in one folder under Wine, their answers piped, given their last
# answer at the same moment, ten times, either one first: they take turns,
# and each status must say what the folder holds. A run refused because the
# other holds the lock ends with 1 and its one line, changing nothing; both
# never fail; the catalogue there is whole, the one of a run that ended 0;
# and nothing else is left. Then a run held stopped while it writes, beside
# a second, and killed outright before the next.
#
#   wine_two_runs_test.sh WINE PROGRAM.exe
source "$(dirname "$0")/wine_harness.sh" "$@"
refused='quenbrastile: cannot replace Quenbrastile.ssc: another run is writing the same catalogue; run again once it has finished'
work="$scratch/folder"
mkdir -p "$work"

# What a wait saw: what each run has written so far.
seen() { echo "first \"$(tail -c 120 "$scratch/1.out")\", second \"$(tail -c 120 "$scratch/2.out")\", folder: $(ls -A "$work")"; }
waiting_for_last_answer() { grep -q 'SemiMajorAxis maximum' "$scratch/$1.out"; }

met=0
for pair in $(seq 10); do
  case="pair $pair"
  rm -f "$work"/* "$work"/.[!.]* "$scratch"/*.in
  printf '"an earlier catalogue" "Sol/Venus"\n' >"$work/Quenbrastile.ssc"
  pids=()
  for run in 1 2; do
    mkfifo "$scratch/$run.in"
    (cd "$work" && exec "$wine" "$program" <"$scratch/$run.in" >"$scratch/$run.out" 2>"$scratch/$run.err") &
    pids+=($!)
  done
  exec 7>"$scratch/1.in" 8>"$scratch/2.in"
  printf '2000\n9000\n' >&7  # told apart by their counts: 40000 lines and 40020
  printf '2001\n9000\n' >&8
  for run in 1 2; do
    pid=${pids[run - 1]}
    until_seen "run $run's last question" waiting_for_last_answer "$run"
  done
  if ((pair % 2)); then
    printf '10000\n' >&7
    printf '10000\n' >&8
  else
    printf '10000\n' >&8
    printf '10000\n' >&7
  fi
  exec 7>&- 8>&-
  statuses=()
  for run in 1 2; do
    { wait "${pids[run - 1]}"; } 2>/dev/null
    statuses+=($?)
  done
  expected=""  # the line count the catalogue must have; either when both ended 0
  for run in 1 2; do
    status=${statuses[run - 1]}
    err="$(lines_of "$scratch/$run.err")"
    if [[ "$status" == 1 ]]; then
      [[ "$err" == "$refused" ]] || fail "run $run ended with 1 and said: $err"
      expected=$((run == 1 ? 40020 : 40000))
      met=$((met + 1))
    elif [[ "$status" == 0 ]]; then
      [[ -z "$err" ]] || fail "run $run ended with 0 and said: $err"
    else
      fail "run $run ended with $status: $err"
    fi
  done
  [[ "${statuses[*]}" != "1 1" ]] || fail "both runs were refused"
  lines=$(wc -l <"$work/Quenbrastile.ssc")
  if [[ -n "$expected" ]]; then
    [[ "$lines" == "$expected" ]] || fail "the catalogue has $lines lines, not the other run's $expected"
  else
    [[ "$lines" == 40000 || "$lines" == 40020 ]] || fail "the catalogue has $lines lines, neither run's"
  fi
  tail -n 2 "$work/Quenbrastile.ssc" | head -n 1 | grep -qx '}' || fail "the catalogue is not whole"
  pid=""
  until_seen "wineserver to close the ended runs' files" holds_the_catalogue_alone "$work"
  echo "$case: ended with ${statuses[*]}"
done
echo "$met of 10 pairs met at the lock"

# A run held stopped while it writes holds the lock: a second run, its
# answers piped, ends at once with 1 and its line, leaving the earlier
# catalogue. Killed outright, the first never holds up the next.
case="held holder"
rm -f "$work"/* "$work"/.[!.]* "$scratch"/*.in
printf '"an earlier catalogue" "Sol/Venus"\n' >"$work/Quenbrastile.ssc"
mkfifo "$scratch/1.in"
(cd "$work" && exec "$wine" "$program" <"$scratch/1.in" >"$scratch/1.out" 2>"$scratch/1.err") &
pid=$!
exec 7>"$scratch/1.in"
printf '3000000\n9000\n10000\n' >&7
until_seen "the catalogue to be written" writing_in "$work"
kill -STOP "$pid"
(cd "$work" && printf '5\n9000\n10000\n' | "$wine" "$program" >/dev/null 2>"$scratch/2.err")
beside=$?
[[ "$beside" == 1 ]] || fail "a run beside one that writes ended with $beside: $(cat "$scratch/2.err")"
[[ "$(lines_of "$scratch/2.err")" == "$refused" ]] || fail "it said: $(cat -v "$scratch/2.err")"
[[ "$(head -n 1 "$work/Quenbrastile.ssc")" == '"an earlier catalogue" "Sol/Venus"' ]] ||
  fail "the earlier catalogue changed"
kill -KILL "$pid"
{ wait "$pid"; } 2>/dev/null
exec 7>&-
# Gone for wineserver too, which lets go of its lock and its files.
pid=""
until_seen "wineserver to close the killed run's files" holds_the_catalogue_alone "$work"
(cd "$work" && printf '5\n9000\n10000\n' | "$wine" "$program" >/dev/null 2>"$scratch/2.err")
status=$?
[[ "$status" == 0 ]] || fail "the next run ended with $status: $(cat "$scratch/2.err")"
lines=$(wc -l <"$work/Quenbrastile.ssc")
[[ "$lines" == 100 ]] || fail "the next run's catalogue has $lines lines, not 100"
until_seen "wineserver to close the next run's files" holds_the_catalogue_alone "$work"
echo "$case: the run beside it ended with $beside, the next one with $status"

finish
