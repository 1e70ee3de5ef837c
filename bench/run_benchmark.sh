#!/usr/bin/env bash
# Times whole runs of the generator against the floor of copying a catalogue
# of the same size (cat into a temporary file beside it, then mv over it),
# alternating the two, and reports medians, their ratio, throughput, and the
# generator's peak resident memory at three sizes.
#
#   bench/run_benchmark.sh [path-to-quenbrastile]
#
# Without a path it builds the release binary first. RUNS sets how many
# timed runs of each (default 7).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-}"
if [[ -z "$binary" ]]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target quenbrastile >/dev/null
  binary="$root/build/quenbrastile"
fi
binary="$(realpath "$binary")"
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }
runs="${RUNS:-7}"
entries=1000000

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

generate() { printf '%s\n9000\n10000\n' "$1" | "$binary" >/dev/null; }
now_us() { echo "${EPOCHREALTIME/./}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

generate "$entries"
cp Quenbrastile.ssc source.ssc
bytes="$(stat -c %s source.ssc)"

generator_us=()
floor_us=()
for ((run = 0; run < runs; run++)); do
  start="$(now_us)"
  generate "$entries"
  middle="$(now_us)"
  cat source.ssc >.floor.tmp && mv .floor.tmp floor.ssc
  end="$(now_us)"
  generator_us+=($((middle - start)))
  floor_us+=($((end - middle)))
done
generator="$(median "${generator_us[@]}")"
floor="$(median "${floor_us[@]}")"
rm -f floor.ssc

peak_kib() {
  printf '%s\n9000\n10000\n' "$1" | /usr/bin/time -f '%M' "$binary" 2>&1 >/dev/null | tail -n 1
  rm -f Quenbrastile.ssc
}

echo "Whole runs, $entries entries (bounds 9000 and 10000), $runs runs each, alternating:"
echo
awk -v g="$generator" -v f="$floor" -v n="$entries" -v b="$bytes" 'BEGIN {
  printf "| %-34s | %15s | %12s | %8s |\n", "run", "median wall (s)", "entries/s", "MB/s"
  printf "|%s|%s|%s|%s|\n", "------------------------------------", "-----------------", "--------------", "----------"
  printf "| %-34s | %15.3f | %12.0f | %8.0f |\n", "quenbrastile", g / 1e6, n / (g / 1e6), b / g
  printf "| %-34s | %15.3f | %12s | %8.0f |\n", "floor: cat into temp file, then mv", f / 1e6, "", b / f
  printf "\nratio, generator to floor: %.2f (catalogue of %d bytes)\n", g / f, b
}'
echo
echo "| entries | peak resident memory (KiB) |"
echo "|---|---|"
for size in 1000 1000000 10000000; do
  echo "| $size | $(peak_kib "$size") |"
done
