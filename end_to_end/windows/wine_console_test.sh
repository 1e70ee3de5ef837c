#!/usr/bin/env bash
# A console made for the run alone, as a double-clicked program gets, staged
# under Wine: given a terminal of its own, Wine makes the program a console
# that no other process shares. A failure's or an interrupt's message, the
# help, the version and a usage error must then wait for Enter; a run that
# writes its catalogue must end without waiting, its one closing line shown.
#
#   wine_console_test.sh WINE PROGRAM.exe
source "$(dirname "$0")/wine_harness.sh" "$@"

# What a wait saw: the end of the screen, its control bytes made visible.
seen() { tail -c 300 "$screen" | cat -v; }

# Waits for the console to show a text.
shows() { until_seen "the console to show \"$1\"" grep -q "$1" "$screen"; }

# Wine's console takes the keys one by one, the terminal's own line editing
# and echo off; keys typed before it has turned them off reach it cooked.
console_ready() {
  local child
  child="$(cat "/proc/$pid/task/$pid/children" 2>/dev/null)"
  child="${child%% *}"
  [[ -n "$child" ]] && stty -F "$(readlink "/proc/$child/fd/0")" 2>/dev/null | grep -q -- '-icanon'
}

# What the console showed as text: its sequences taken out, and its rows
# joined again where it wrapped a line or ended one.
console_text() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$screen" | tr -d '\r\n'; }

# What the folder holds, in bytes.
held() { du -sb "$work" | cut -f1; }

# The console echoes keys only into a read that waits for them: once these
# show below the message (the screen's own sequences taken out), the
# program is waiting for its Enter.
echoed_while_waiting() {
  sed -n '/Press Enter/,$p' "$screen" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | grep -q 'q7q'
}

# case name, arguments, what is there before, keys typed at the first
# question (none: no question is asked), keys typed once the catalogue is
# being written, whether the end waits for Enter, status, and which stream
# goes to a file (output, error) rather than the console
while IFS='|' read -r case arguments before keys writing_keys waits status output; do
  work="$scratch/$case"
  screen="$scratch/$case.screen"
  mkdir -p "$work"
  [[ "$before" == folder ]] && mkdir "$work/Quenbrastile.ssc"  # takes no catalogue
  mkfifo "$scratch/$case.keys"
  # The shell `script` starts must hand the terminal to Wine by exec: a shell
  # left waiting gets the terminal's Ctrl-C too, and a plain sh then ends
  # by it, whatever the program's own status.
  # shellcheck disable=SC2086  # the arguments are words of their own
  redirect=""
  [[ "$output" == file ]] && redirect=">$(printf '%q' "$scratch/$case.stdout")"
  [[ "$output" == error ]] && redirect="2>$(printf '%q' "$scratch/$case.stderr")"
  (cd "$work" && SHELL="$BASH" exec script -qfec "exec $(printf '%q ' "$wine" "$program" $arguments) $redirect" \
    /dev/null <"$scratch/$case.keys" >"$screen" 2>&1) &
  pid=$!
  exec 7>"$scratch/$case.keys"
  if [[ -n "$keys" ]]; then
    shows 'Number of asteroids'
    until_seen "the console to take the terminal" console_ready
    printf '%b' "$keys" >&7
  fi
  if [[ -n "$writing_keys" ]]; then
    until_seen "the catalogue to be written" writing_in "$work"
    printf '%b' "$writing_keys" >&7
  fi
  if [[ "$waits" == no ]]; then
    { wait "$pid"; } 2>/dev/null
    ended=$?
    ! grep -q 'Press Enter' "$screen" || fail "waited for Enter"
    # Typed answers, a catalogue in place: the line names it as Wine's Z:
    # drive has the folder.
    if [[ -n "$keys" && "$status" == 0 ]]; then
      closing="3 bodies written to Z:${work//\//\\}\\Quenbrastile.ssc; restart Celestia to see them."
      console_text | grep -qF "$closing" || fail "the console did not show \"$closing\": $(seen)"
    fi
  else
    shows 'Press Enter to close this window.'
    before_wait="$(held)"
    until_seen "the console to take the terminal" console_ready
    printf 'q7q' >&7
    until_seen "keys echoed while the message waits for Enter" echoed_while_waiting
    kill -0 "$pid" 2>/dev/null || fail "ended without Enter"
    [[ "$(held)" == "$before_wait" ]] || fail "went on writing while the message waited"
    printf '\r' >&7
    { wait "$pid"; } 2>/dev/null
    ended=$?
    [[ "$before" == folder || -z "$(ls -A "$work")" ]] || fail "left behind: $(ls -A "$work")"
  fi
  exec 7>&-
  [[ "$ended" == "$status" ]] || fail "ended with $ended, not $status"
  # The questions stay on the console the answers are typed at.
  if [[ "$output" == file ]]; then
    [[ ! -s "$scratch/$case.stdout" ]] || fail "standard output got: $(cat -v "$scratch/$case.stdout")"
  fi
  # A message that waits in the console is shown there, and kept in the
  # file standard error goes to, its lines ending in CR LF.
  if [[ "$output" == error ]]; then
    errors="$scratch/$case.stderr"
    message="$(head -n 1 "$errors" | tr -d '\r')"
    [[ "$message" == quenbrastile:* ]] || fail "standard error got: $(cat -v "$errors")"
    grep -qF "$message" "$screen" || fail "the console did not show \"$message\": $(seen)"
    expected="$(printf '%s\r\nPress Enter to close this window.\r\n.' "$message")"
    [[ "$(cat "$errors"; echo .)" == "$expected" ]] ||
      fail "standard error, not the message and Press Enter in CR LF lines: $(cat -v "$errors")"
  fi
  echo "$case: ended with $ended"
done <<'CASES'
a failure||folder|3\r9000\r10000\r||yes|1
ctrl-c at a prompt||nothing|\x03||yes|58
ctrl-c while writing||nothing|3000000\r9000\r10000\r|\x03|yes|58
success||nothing|3\r9000\r10000\r||no|0
success with standard output a file||nothing|3\r9000\r10000\r||no|0|file
a wrong answer with standard output a file||nothing|x\r3\r9000\r10000\r||no|0|file
help|--help|nothing|||yes|0
version|--version|nothing|||yes|0
a usage error|--colour|nothing|||yes|2
a failure with standard error a file||folder|3\r9000\r10000\r||yes|1|error
a usage error with standard error a file|--colour|nothing|||yes|2|error
CASES

finish
