#!/usr/bin/env bash
# Ctrl-C on Windows, staged under Wine from the outside: a SIGINT sent to
# the Wine process makes Wine raise CTRL_C_EVENT on a new thread, as the
# console does. At a prompt and mid-write, the run must end as the system's
# own handler ends it (STATUS_CONTROL_C_EXIT, whose low byte is 58), and
# killed outright too, it must leave the earlier catalogue and nothing else.
#
#   wine_interrupts_test.sh WINE PROGRAM.exe
source "$(dirname "$0")/wine_harness.sh" "$@"
earlier='"an earlier catalogue" "Sol/Venus"'

# What a wait saw: what the program wrote and what its folder holds.
seen() { echo "output \"$(tail -c 200 "$scratch/$case.out")\", folder: $(ls -A "$work")"; }

# case name, signal, answers, what to wait for before the signal, status
while IFS='|' read -r case signal answers moment status; do
  work="$scratch/$case"
  mkdir -p "$work"
  printf '%s\n' "$earlier" >"$work/Quenbrastile.ssc"
  mkfifo "$scratch/$case.in"
  (cd "$work" && exec "$wine" "$program" <"$scratch/$case.in" >"$scratch/$case.out" 2>"$scratch/$case.err") &
  pid=$!
  exec 7>"$scratch/$case.in"  # open until the signal: the prompt waits
  printf '%b' "$answers" >&7
  case "$moment" in
    prompt) until_seen "the first question" grep -q 'Number of asteroids' "$scratch/$case.out" ;;
    writing) until_seen "the catalogue to be written" writing_in "$work" ;;
  esac
  kill "-$signal" "$pid"
  { wait "$pid"; } 2>/dev/null
  ended=$?
  exec 7>&-
  [[ "$ended" == "$status" ]] || fail "ended with $ended, not $status"
  [[ "$(cat "$work/Quenbrastile.ssc")" == "$earlier" ]] || fail "the earlier catalogue changed"
  pid=""
  until_seen "wineserver to close the ended run's files" holds_the_catalogue_alone "$work"
  if [[ "$signal" == INT ]]; then
    lines_of "$scratch/$case.err" | grep -qx 'quenbrastile: stopped by Ctrl-C; no catalogue written' ||
      fail "standard error: $(cat "$scratch/$case.err")"
  fi
  echo "$case: ended with $ended"
done <<'CASES'
ctrl-c-at-a-prompt|INT||prompt|58
ctrl-c-while-writing|INT|3000000\n9000\n10000\n|writing|58
killed-while-writing|KILL|3000000\n9000\n10000\n|writing|137
CASES

finish
