#!/usr/bin/env bash
# Ctrl-C on Windows, staged under Wine from the outside: a SIGINT sent to
# the Wine process makes Wine raise CTRL_C_EVENT on a new thread, as the
# console does. At a prompt and mid-write, the run must end as the system's
# own handler ends it (STATUS_CONTROL_C_EXIT, whose low byte is 58), and
# killed outright too, it must leave the earlier catalogue and nothing else.
#
#   wine_interrupts_test.sh WINE PROGRAM.exe
set -uo pipefail
wine="$1"
program="$(realpath "$2")"
export WINEDEBUG=-all
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
trap "" PIPE  # keys typed at a program that has gone fail, and are reported, rather than end the test
earlier='"an earlier catalogue" "Sol/Venus"'

fail() {
  echo "FAIL ($case): $*" >&2
  failures=$((failures + 1))
}

# Waits up to 60 s for a condition, checking every 20 ms, while the program runs.
wait_for() {
  for _ in $(seq 3000); do
    eval "$1" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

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
    prompt) wait_for "grep -q 'Number of asteroids' '$scratch/$case.out'" || fail "no prompt" ;;
    writing) wait_for "[ \$(ls -A '$work' | wc -l) -gt 1 ]" || fail "never seen writing" ;;
  esac
  kill "-$signal" "$pid"
  { wait "$pid"; } 2>/dev/null
  ended=$?
  exec 7>&-
  [[ "$ended" == "$status" ]] || fail "ended with $ended, not $status"
  [[ "$(cat "$work/Quenbrastile.ssc")" == "$earlier" ]] || fail "the earlier catalogue changed"
  left="$(ls -A "$work")"
  [[ "$left" == "Quenbrastile.ssc" ]] || fail "left behind: $(echo $left)"
  if [[ "$signal" == INT ]]; then
    grep -qx 'quenbrastile: stopped by Ctrl-C; no catalogue written' "$scratch/$case.err" ||
      fail "standard error: $(cat "$scratch/$case.err")"
  fi
  echo "$case: ended with $ended"
done <<'CASES'
ctrl-c-at-a-prompt|INT||prompt|58
ctrl-c-while-writing|INT|3000000\n9000\n10000\n|writing|58
killed-while-writing|KILL|3000000\n9000\n10000\n|writing|137
CASES

exit $((failures > 0))
