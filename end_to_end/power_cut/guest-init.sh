#!/bin/sh
# The guest's init: power cuts of a FAT stick while the program writes its
# catalogue. Set by the kernel's command line (see power_cut.sh):
#   pc_variants  file systems and mount options, as FS:OPTIONS,... (OPTIONS
#                "default" for none), e.g. vfat:default,vfat:flush
#   pc_runs      runs of the program for each
#   pc_delays    seconds after the program's exit to cut at, as 0,0.5,...
# One line for each cut, "cut VARIANT RUN MOMENT STATUS OUTCOME VERDICT",
# then "power-cut finished", and the machine is switched off.
# shellcheck shell=dash disable=SC2154
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

finish() {
  echo "power-cut finished"
  sync
  poweroff -f
}
fail() {
  echo "power-cut guest failure: $*"
  finish
}

while read -r module; do
  insmod "/modules/$module" || fail "cannot load $module"
done </modules/order

# The stick's image lives on btrfs, itself on a file in memory, so that a
# reflink clone of the image is a snapshot of the stick taken in one step.
mkdir -p /scratch /disk /stick /check
mount -t tmpfs -o size=1800m scratch /scratch || fail "no tmpfs"
truncate -s $((1200 * 1048576)) /scratch/btrfs.img
mkfs.btrfs -f -q /scratch/btrfs.img >/dev/null || fail "cannot make btrfs"
mount -t btrfs -o loop /scratch/btrfs.img /disk || fail "cannot mount btrfs"
mkdir /disk/cuts /scratch/expected

# The two catalogues a cut may leave: the earlier one and the new one,
# written here in memory from the same answers and seeds as on the stick.
(cd /scratch/expected && /test/quenbrastile --seed 11 </test/answers-earlier >/dev/null &&
  mv Quenbrastile.ssc earlier.ssc &&
  /test/quenbrastile --seed 22 </test/answers-new >/dev/null && mv Quenbrastile.ssc new.ssc) ||
  fail "cannot write the expected catalogues"

make_stick() {
  case "$1" in
    vfat) mkfs.fat -F 32 -n STICK /disk/stick.img >/dev/null ;;
    exfat) mkfs.exfat -L STICK /disk/stick.img >/dev/null ;;
  esac
}
repair() {
  case "$1" in
    vfat) fsck.fat -a -w "$2" ;;
    exfat) fsck.exfat -y "$2" ;;
  esac
}

# Repairs a clone as a user's system would, mounts it and says which
# catalogue it holds: new, earlier, missing, damaged-SIZE-bytes or
# unmountable.
outcome_of() {
  local fs="$1" clone="$2" device outcome
  repair "$fs" "$clone" >/scratch/repair.log 2>&1
  device="$(losetup -f)"
  losetup "$device" "$clone" || fail "cannot attach $clone"
  if ! mount -t "$fs" -o ro "$device" /check 2>/scratch/mount.log; then
    outcome=unmountable
  elif [ ! -e /check/Quenbrastile.ssc ]; then
    outcome=missing
  elif cmp -s /check/Quenbrastile.ssc /scratch/expected/new.ssc; then
    outcome=new
  elif cmp -s /check/Quenbrastile.ssc /scratch/expected/earlier.ssc; then
    outcome=earlier
  else
    outcome="damaged-$(wc -c </check/Quenbrastile.ssc)-bytes"
  fi
  grep -qs ' /check ' /proc/mounts && umount /check
  losetup -d "$device"
  echo "$outcome"
}

delays="$(echo "$pc_delays" | tr ',' ' ')"
for variant in $(echo "$pc_variants" | tr ',' ' '); do
  fs="${variant%%:*}"
  options="${variant#*:}"
  [ "$options" = default ] && options=rw
  run=1
  while [ "$run" -le "$pc_runs" ]; do
    rm -f /disk/stick.img
    truncate -s $((256 * 1048576)) /disk/stick.img
    make_stick "$fs" || fail "cannot make $fs"
    stick="$(losetup -f)"
    losetup "$stick" /disk/stick.img || fail "cannot attach the stick"
    mount -t "$fs" -o "$options" "$stick" /stick || fail "cannot mount $variant"
    (cd /stick && /test/quenbrastile --seed 11 </test/answers-earlier >/dev/null) ||
      fail "the earlier run failed on $variant"
    # All of the earlier catalogue on the stick, nothing of it in memory.
    umount /stick || fail "cannot unmount $variant"
    mount -t "$fs" -o "$options" "$stick" /stick || fail "cannot remount $variant"
    echo 3 >/proc/sys/vm/drop_caches
    # shellcheck disable=SC2086 # the delays are words of their own
    (cd /stick && /test/cutter /disk/stick.img "/disk/cuts/$run" /test/answers-new $delays -- \
      /test/quenbrastile --seed 22) >/scratch/cuts || fail "cannot cut $variant: $(cat /scratch/cuts)"
    umount /stick
    losetup -d "$stick"
    ending="$(grep -E '^(status|signal) ' /scratch/cuts)"
    while read -r kind clone moment; do
      [ "$kind" = cut ] || continue
      outcome="$(outcome_of "$fs" "$clone")"
      verdict=good
      case "$moment:$ending:$outcome" in
        exit+*:"status 0":new) ;;
        exit+*:"status 0":*) verdict=BAD ;;
        *:new | *:earlier) ;;
        *) verdict=BAD ;;
      esac
      echo "cut $variant $run $moment $(echo "$ending" | tr ' ' '-') $outcome $verdict"
      if [ "$verdict" = BAD ]; then
        # What the repair said, less its version and the code pages the
        # guest has no tables for.
        grep -v -e conversion -e '^fsck' /scratch/repair.log | head -n 8 | sed 's/^/  repair: /'
      fi
      rm -f "$clone"
    done </scratch/cuts
    run=$((run + 1))
  done
done
finish
