#!/usr/bin/env bash
# Times whole runs of the generator against three floors for writing a
# catalogue of the same size beside the old one and renaming it over it:
# on the disk, a page-cache copy (cat into a temporary file, then mv) and a
# durable copy that is on the disk before the rename, as the generator's is
# (dd with conv=fsync, then mv), the three alternating run after run; and on
# a RAM disk (a tmpfs folder under /dev/shm, skipped where there is none),
# the page-cache copy alternating with the generator, where the CPU the
# generator spends on each entry is all that is left between the two. Then
# it measures what the generator's final flush costs (with strace, if
# installed) and its peak resident memory at three sizes (with /usr/bin/time).
#
#   bench/run_benchmark.sh [path-to-quenbrastile]
#
# Without a path it builds the release binary first. RUNS sets how many
# timed runs of each (default 7).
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
cache_us=()
durable_us=()
for ((run = 0; run < runs; run++)); do
  t0="$(now_us)"
  generate "$entries"
  t1="$(now_us)"
  cat source.ssc >.floor.tmp && mv .floor.tmp floor.ssc
  t2="$(now_us)"
  dd if=source.ssc of=.floor.tmp bs=1M conv=fsync status=none && mv .floor.tmp floor.ssc
  t3="$(now_us)"
  generator_us+=($((t1 - t0)))
  cache_us+=($((t2 - t1)))
  durable_us+=($((t3 - t2)))
done
generator="$(median "${generator_us[@]}")"
cache="$(median "${cache_us[@]}")"
durable="$(median "${durable_us[@]}")"
rm -f floor.ssc

echo "Whole runs, $entries entries (bounds 9000 and 10000), $runs runs each, alternating:"
echo
awk -v g="$generator" -v c="$cache" -v d="$durable" -v n="$entries" -v b="$bytes" 'BEGIN {
  printf "| %-46s | %15s | %12s | %8s |\n", "run", "median wall (s)", "entries/s", "MB/s"
  printf "|%s|%s|%s|%s|\n", "------------------------------------------------", "-----------------", "--------------", "----------"
  printf "| %-46s | %15.3f | %12.0f | %8.0f |\n", "quenbrastile", g / 1e6, n / (g / 1e6), b / g
  printf "| %-46s | %15.3f | %12s | %8.0f |\n", "durable floor: dd conv=fsync, then mv", d / 1e6, "", b / d
  printf "| %-46s | %15.3f | %12s | %8.0f |\n", "page-cache floor: cat into temp file, then mv", c / 1e6, "", b / c
  printf "\nratio to the durable floor: %.2f; to the page-cache floor: %.2f (catalogue of %d bytes)\n", g / d, g / c, b
}'

# On a RAM disk: each generator run beside a copy of the same bytes there,
# and the median of the ratios of the pairs.
ram="${RAM_DISK:-/dev/shm}"
if [[ -d "$ram" && "$(stat -f -c %T "$ram")" == tmpfs ]]; then
  ram_work="$(mktemp -d "$ram/quenbrastile-bench.XXXXXX")"
  trap 'rm -rf "$work" "$ram_work"' EXIT
  cp source.ssc "$ram_work/source.ssc"
  ratios=()
  ram_generator_us=()
  ram_copy_us=()
  for ((run = 0; run < runs; run++)); do
    t0="$(now_us)"
    (cd "$ram_work" && generate "$entries")
    t1="$(now_us)"
    cat "$ram_work/source.ssc" >"$ram_work/.floor.tmp" && mv "$ram_work/.floor.tmp" "$ram_work/floor.ssc"
    t2="$(now_us)"
    ram_generator_us+=($((t1 - t0)))
    ram_copy_us+=($((t2 - t1)))
    ratios+=("$(awk -v g="$((t1 - t0))" -v c="$((t2 - t1))" 'BEGIN { printf "%.4f", g / c }')")
  done
  rm -rf "$ram_work"
  awk -v g="$(median "${ram_generator_us[@]}")" -v c="$(median "${ram_copy_us[@]}")" \
    -v r="$(median "${ratios[@]}")" \
    -v n="$runs" -v where="$ram" 'BEGIN {
    printf "\nOn a RAM disk (tmpfs, %s), %d pairs: quenbrastile %.3f s, page-cache floor %.3f s (medians);\n", where, n, g / 1e6, c / 1e6
    printf "median ratio of the pairs: %.2f\n", r
  }'
else
  echo
  echo "RAM disk: not measured ($ram is not a tmpfs folder; RAM_DISK=DIR names another)"
fi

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
for size in 1000 1000000 10000000; do
  echo "| $size | $(peak_kib "$size") |"
done
