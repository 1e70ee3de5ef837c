#!/usr/bin/env bash
# Power cuts of a FAT stick while PROGRAM replaces its catalogue there.
#
#   power_cut.sh [--set ci|full] PROGRAM
#
# What it models: a stick pulled, or the power lost, at a chosen moment.
# What survives a power cut is what the disk had been handed by then;
# whatever the kernel still held in memory (dirty pages, the FAT's cached
# blocks, an inode not yet written back) is gone. Debian's kernel runs in a
# QEMU guest (the host's kernel need not have FAT or btrfs), where the
# stick's image is a file on btrfs attached to a loop device: every block
# the file system sends to the "stick" lands in that file, nothing it keeps
# in its own cache does. A reflink clone of the file (FICLONE), taken in one
# step, is therefore exactly what the stick held at that moment, and the
# running system goes on untouched, so one run gives many cuts. The stick
# modelled keeps every block it was handed: its own cache, and a sector
# torn by the cut, are not.
#
# The cuts: as the program enters the rename that puts its new catalogue in
# place, as the rename returns, after each flush or close that follows, and
# at several delays after its exit (the program is stopped while a clone is
# taken). Each clone is repaired as a user's system would (fsck.fat -a,
# fsck.exfat -y), mounted, and its catalogue compared with the two it may be:
# before the exit, the earlier catalogue whole or the new one whole; after
# an exit with status 0, the new one. Anything else is a lost catalogue.
#
# The stick: vfat with default options and with -o flush, and exFAT with
# default options, each freshly made, holding a catalogue an earlier run
# wrote, then remounted so that none of it is in memory.
#
# Everything comes from Debian's packages: the kernel and busybox-static are
# downloaded and unpacked (not installed); QEMU, dosfstools, exfatprogs and
# btrfs-progs are used as installed, their binaries copied into the guest
# with the libraries ldd names. Set POWER_CUT_CACHE to a folder to keep the
# downloads between runs. Runs under software emulation, or KVM with
# POWER_CUT_ACCEL=kvm where the machine's KVM boots the guest. Set
# POWER_CUT_KEEP to keep the scratch folder (the guests' logs) for a look.
#
# Prints each cut, then for each variant the cuts and the bad ones; exits 1
# if any cut lost a catalogue, 2 if the test itself could not run.
set -euo pipefail

set_name=ci
if [[ "${1:-}" == --set ]]; then
  set_name="$2"
  shift 2
fi
[[ $# -eq 1 ]] || { echo "usage: power_cut.sh [--set ci|full] PROGRAM" >&2; exit 2; }
program="$(realpath "$1")"
[[ -x "$program" ]] || { echo "power_cut.sh: $1 is not a program" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"

# Cuts after the exit come at these delays: the kernel writes a changed
# inode back some 30 s after the change, its flusher waking every 5 s, and
# an unflushed rename on vfat was seen to reach the disk only 60 to 90 s
# after the exit. A guest still running after many times what a set takes
# here (the deadline, in seconds) is stopped as hung.
case "$set_name" in
  ci) runs=2 delays=0,0.3,1,3 deadline=600 ;;
  full) runs=3 delays=0,0.5,1,2,3,5,8,12,17,23,30,37,45,60,90 deadline=3000 ;;
  *) echo "power_cut.sh: no set $set_name (ci or full)" >&2; exit 2 ;;
esac
variants=(vfat:default vfat:flush exfat:default)

scratch="$(mktemp -d)"
guests=()
cleanup() {
  local pid
  for pid in "${guests[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [[ -n "${POWER_CUT_KEEP:-}" ]]; then
    echo "the guests' logs are kept in $scratch" >&2
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
cache="${POWER_CUT_CACHE:-$scratch/downloads}"
mkdir -p "$cache"

# The kernel the metapackage points at, and busybox: downloaded once.
kernel_package="$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p' | head -n 1)"
[[ -n "$kernel_package" ]] || { echo "power_cut.sh: no kernel package found (apt-get update?)" >&2; exit 2; }
for package in "$kernel_package" busybox-static; do
  compgen -G "$cache/${package}_*.deb" >/dev/null ||
    (cd "$cache" && apt-get download -qq -o APT::Sandbox::User=root "$package") ||
    { echo "power_cut.sh: cannot download $package" >&2; exit 2; }
done
mkdir "$scratch/kernel" "$scratch/busybox"
dpkg-deb -x "$(compgen -G "$cache/${kernel_package}_*.deb" | head -n 1)" "$scratch/kernel"
dpkg-deb -x "$(compgen -G "$cache/busybox-static_*.deb" | head -n 1)" "$scratch/busybox"
vmlinuz="$(compgen -G "$scratch/kernel/boot/vmlinuz-*" | head -n 1)"
modules="$(compgen -G "$scratch/kernel/lib/modules/*" | head -n 1)/kernel"

root="$scratch/root"
mkdir -p "$root"/{bin,sbin,proc,sys,dev,modules,test,usr/bin,usr/sbin}
cp "$scratch/busybox/bin/busybox" "$root/bin/"
ln -s busybox "$root/bin/sh"
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"

# Modules in an order that loads each one's dependencies first, read from
# the modules themselves (the package leaves modules.dep to its installer).
declare -A loaded=()
load() {
  local name="$1" file dependency
  [[ -n "${loaded[$name]:-}" ]] && return
  loaded[$name]=1
  file="$(find "$modules" -name "$name.ko" -print -quit)"
  [[ -z "$file" ]] && file="$(find "$modules" -name "${name//_/-}.ko" -print -quit)"
  [[ -n "$file" ]] || { echo "power_cut.sh: no module $name in the kernel package" >&2; exit 2; }
  for dependency in $(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' '); do
    load "$dependency"
  done
  cp "$file" "$root/modules/"
  basename "$file" >>"$root/modules/order"
}
# crc32c first: btrfs asks the crypto layer for it by name.
for module in crc32c_generic loop btrfs fat vfat exfat nls_cp437 nls_ascii nls_iso8859-1 nls_utf8; do
  load "$module"
done

# A binary and the libraries it loads, at the same paths in the guest.
copy_binary() {
  local binary="$1" destination="$2" library
  cp "$binary" "$root/$destination"
  for library in $(ldd "$binary" | grep -oE '/[^ ]+'); do
    mkdir -p "$root/$(dirname "$library")"
    cp -L "$library" "$root/$library"
  done
}
for tool in mkfs.fat fsck.fat mkfs.exfat fsck.exfat mkfs.btrfs; do
  path="$(PATH="/usr/sbin:/sbin:$PATH" command -v "$tool")" ||
    { echo "power_cut.sh: $tool is missing (dosfstools, exfatprogs, btrfs-progs)" >&2; exit 2; }
  copy_binary "$path" "usr/sbin/$tool"
done
copy_binary "$program" test/quenbrastile
"${CXX:-c++}" -std=c++20 -O2 -static -o "$root/test/cutter" "$here/posix/cutter.cc"
printf '300\n9000\n10000\n' >"$root/test/answers-earlier"
printf '2000\n9000\n10000\n' >"$root/test/answers-new"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$scratch/initrd.gz"

# Software emulation unless asked for KVM: under a nested KVM the guest can
# hang before its first line, where emulation only costs seconds here.
accelerator="${POWER_CUT_ACCEL:-tcg}"
cpu=max
[[ "$accelerator" == kvm ]] && cpu=host
echo "power cuts of the $set_name set ($accelerator): ${variants[*]}, $runs runs each, after the exit at $delays s"

# One guest for each variant, side by side.
for variant in "${variants[@]}"; do
  timeout "$deadline" qemu-system-x86_64 -machine "accel=$accelerator" -cpu "$cpu" -m 2560 -smp 2 \
    -kernel "$vmlinuz" -initrd "$scratch/initrd.gz" -display none -monitor none -no-reboot \
    -serial "file:$scratch/${variant/:/-}.log" \
    -append "console=ttyS0 quiet panic=-1 pc_variants=$variant pc_runs=$runs pc_delays=$delays" \
    </dev/null >"$scratch/${variant/:/-}.qemu" 2>&1 &
  guests+=($!)
done
for pid in "${guests[@]}"; do wait "$pid" || true; done
guests=()

broken=0 lost=0
for variant in "${variants[@]}"; do
  log="$scratch/${variant/:/-}.log"
  tr -d '\r' <"$log" | grep -E '^(cut |  repair: )' || true
  if ! grep -q '^power-cut finished' "$log" || grep -q '^power-cut guest failure' "$log"; then
    if grep -q '^power-cut guest failure' "$log"; then
      echo "$variant: the guest could not take its cuts; what it printed last:" >&2
    else
      echo "$variant: the guest did not finish its cuts within $deadline s; what it printed last:" >&2
    fi
    tr -d '\r' <"$log" | tail -n 20 >&2
    cat "$scratch/${variant/:/-}.qemu" >&2
    broken=1
  fi
done
echo "variant         cuts  bad  bad after status 0"
for variant in "${variants[@]}"; do
  log="$scratch/${variant/:/-}.log"
  read -r cuts bad after < <(tr -d '\r' <"$log" | awk '
    /^cut / { cuts++; if ($NF == "BAD") { bad++; if ($4 ~ /^exit/ && $5 == "status-0") after++ } }
    END { print cuts + 0, bad + 0, after + 0 }')
  printf '%-15s %4d %4d %4d\n' "$variant" "$cuts" "$bad" "$after"
  ((cuts > 0)) || broken=1
  lost=$((lost + bad))
done
((broken == 0)) || exit 2
((lost == 0)) || { echo "power cuts lost the catalogue $lost times" >&2; exit 1; }
echo "no power cut lost the catalogue"
