#!/usr/bin/env bash
# Times whole runs of the generator against a copy of the same bytes put in
# place as the generator's catalogue is: cat into a temporary file beside
# the old one, then mv over it. Each size (1M and 5M entries) runs on a RAM
# disk (a tmpfs folder under /dev/shm, skipped where there is none) and on
# the disk, pinned to one CPU and to two: the generator, the copy and, given
# BASELINE (an earlier build), that build, alternating run after run; on the
# disk also a durable copy, on the disk before the rename as the
# generator's is (dd with conv=fsync, then mv). Each row gives the medians
# of wall, user and system CPU seconds, and the median of the ratios of
# each run's wall time to the copy's beside it, pair by pair (wall times
# alone are noisy on a shared machine). Then it measures what the
# generator's final flush costs (with strace, if installed) and its peak
# resident memory at four sizes (with /usr/bin/time).
#
#   bench/run_benchmark.sh [path-to-quenbrastile]
#
# Without a path it builds the release binary first. RUNS sets how many
# timed runs of each (default 7), SIZES the entry counts (default
# "1000000 5000000"), CPUS the two CPUs to pin to (default the first two
# this shell may use), RAM_DISK another tmpfs folder.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-}"
if [[ -z "$binary" ]]; then
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUENBRASTILE_TESTS=OFF >/dev/null
  cmake --build "$root/build-bench" --target quenbrastile >/dev/null
  binary="$root/build-bench/quenbrastile"
fi
binary="$(realpath "$binary")"
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }
runs="${RUNS:-7}"
read -r -a sizes <<<"${SIZES:-1000000 5000000}"
baseline="${BASELINE:+$(realpath "$BASELINE")}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

generate() { printf '%s\n9000\n10000\n' "$1" | "$binary" >/dev/null; }
# The first two CPUs of this shell's affinity, or those CPUS names.
if [[ -n "${CPUS:-}" ]]; then
  read -r -a cpus <<<"$CPUS"
else
  mapfile -t cpus < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | head -n 2)
fi
now_us() { echo "${EPOCHREALTIME/./}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One timed run of a command in the current folder, its output dropped:
# "wall user system" in seconds.
timed() {
  local t0 t1
  t0="$(now_us)"
  /usr/bin/time -f '%U %S' -o "$work/cpu.txt" "$@" >/dev/null
  t1="$(now_us)"
  echo "$(awk -v w="$((t1 - t0))" 'BEGIN { printf "%.4f", w / 1e6 }') $(tail -n 1 "$work/cpu.txt")"
}
run_program() { printf '%s\n9000\n10000\n' "$2" | timed taskset -c "$3" "$1"; }
run_copy() { timed taskset -c "$2" sh -c 'cat "$1" >.copy.tmp && mv .copy.tmp copy.ssc' sh "$1"; }
run_durable() {
  timed taskset -c "$2" sh -c 'dd if="$1" of=.copy.tmp bs=1M conv=fsync status=none && mv .copy.tmp copy.ssc' sh "$1"
}

# The rows of one place, size and pinning: RUNS rounds of every program
# in turn, then each program's medians and its median ratio to the copy.
measure() {
  local place="$1" folder="$2" entries="$3" pin="$4" durable="$5"
  local -a names=(quenbrastile) walls=() users=() systems=() ratios=()
  [[ -n "$baseline" ]] && names+=(baseline)
  [[ "$durable" == yes ]] && names+=("dd conv=fsync, mv")
  names+=("cat, mv")
  (cd "$folder" && generate "$entries" && cp Quenbrastile.ssc source.ssc && cp source.ssc copy.ssc)
  local source="$folder/source.ssc" run i copy_wall
  for ((run = 0; run < runs; run++)); do
    local -a taken=()
    taken+=("$(cd "$folder" && run_program "$binary" "$entries" "$pin")")
    [[ -n "$baseline" ]] && taken+=("$(cd "$folder" && run_program "$baseline" "$entries" "$pin")")
    [[ "$durable" == yes ]] && taken+=("$(cd "$folder" && run_durable "$source" "$pin")")
    taken+=("$(cd "$folder" && run_copy "$source" "$pin")")
    copy_wall="${taken[-1]%% *}"
    for i in "${!taken[@]}"; do
      read -r w u s <<<"${taken[$i]}"
      walls[$i]+=" $w"
      users[$i]+=" $u"
      systems[$i]+=" $s"
      ratios[$i]+=" $(awk -v w="$w" -v c="$copy_wall" 'BEGIN { printf "%.4f", w / c }')"
    done
  done
  for i in "${!names[@]}"; do
    printf '| %s | %s | %s | %s | %.3f | %.3f | %.3f | %.2f |\n' "$place" "$entries" \
      "$(tr -cd , <<<"$pin" | wc -c | awk '{ print $1 + 1 }')" "${names[$i]}" \
      "$(median ${walls[$i]})" "$(median ${users[$i]})" "$(median ${systems[$i]})" \
      "$(median ${ratios[$i]})"
  done
  rm -f "$folder/Quenbrastile.ssc" "$folder/copy.ssc" "$source"
}

ram="${RAM_DISK:-/dev/shm}"
ram_work=""
if [[ -d "$ram" && "$(stat -f -c %T "$ram")" == tmpfs ]]; then
  ram_work="$(mktemp -d "$ram/quenbrastile-bench.XXXXXX")"
  trap 'rm -rf "$work" "$ram_work"' EXIT
fi
echo "Whole runs (bounds 9000 and 10000), $runs rounds, alternating; CPUs ${cpus[*]}:"
echo
echo "| place | entries | CPUs | run | wall (s) | user (s) | system (s) | wall / copy's, paired |"
echo "|---|---|---|---|---|---|---|---|"
for entries in "${sizes[@]}"; do
  for pin in "${cpus[0]}" "${cpus[0]},${cpus[1]:-${cpus[0]}}"; do
    if [[ -n "$ram_work" ]]; then measure "RAM disk" "$ram_work" "$entries" "$pin" no; fi
    measure disk "$work" "$entries" "$pin" yes
  done
done
[[ -n "$ram_work" ]] || echo "RAM disk: not measured ($ram is not a tmpfs folder; RAM_DISK=DIR names another)"
entries="${sizes[0]}"
generator="$(cd "$work" && printf '%s\n9000\n10000\n' "$entries" | timed "$binary" | cut -d' ' -f1 | awk '{ print $1 * 1e6 }')"

# The final flush: the first fsync of a run is the catalogue's, the second
# its folder's; strace -T gives the time spent in each.
if command -v strace >/dev/null; then
  file_flush_us=()
  folder_flush_us=()
  for ((run = 0; run < runs; run++)); do
    printf '%s\n9000\n10000\n' "$entries" |
      strace --seccomp-bpf -f -T -e trace=fsync -o flushes.txt "$binary" >/dev/null
    mapfile -t took < <(sed -n 's/.*<\([0-9.]*\)>$/\1/p' flushes.txt | awk '{ printf "%d\n", $1 * 1e6 }')
    file_flush_us+=("${took[0]}")
    folder_flush_us+=("${took[1]:-0}")
  done
  file_flush="$(median "${file_flush_us[@]}")"
  folder_flush="$(median "${folder_flush_us[@]}")"
  awk -v f="$file_flush" -v d="$folder_flush" -v g="$generator" -v r="$runs" 'BEGIN {
    printf "\nfinal flush, median of %d runs: the catalogue %.3f s, its folder %.3f s; together %.0f%% of a run\n", r, f / 1e6, d / 1e6, 100 * (f + d) / g
  }'
else
  echo
  echo "final flush: not measured (needs strace, Debian package: strace)"
fi

peak_kib() {
  printf '%s\n9000\n10000\n' "$1" | /usr/bin/time -f '%M' "$binary" 2>&1 >/dev/null | tail -n 1
  rm -f Quenbrastile.ssc
}

echo
echo "| entries | peak resident memory (KiB) |"
echo "|---|---|"
for size in 1000 1000000 5000000 10000000; do
  echo "| $size | $(peak_kib "$size") |"
done
