#!/usr/bin/env bash
# The drive beside sshfs, from the same run on the same machine: the viewer's drive of a fake
# host's folder (zvn_bench_drive --serve: a real session link, the remote file calls, libfuse 2)
# and sshfs of the same folder from a private sshd on loopback (bench/support/sshd_anchor.sh:
# throw-away keys, aes256-gcm, a ControlMaster connection opened first, sshfs's own defaults).
# The same commands take turns on both mounts, both sides on the same cores (ZVN_BENCH_CPUS):
#   drive read   dd bs=1M of a 64 MiB file, its pages dropped first
#   drive write  dd bs=1M count=64 into a new file, closed
#   ls -l        of a folder of 5,000 files, a folder not listed before
#   cp 1 GiB     of a 1 GiB file out of the drive into a local file
# Figures, not goals: the drive makes each call of a callback and waits for it, where sshfs keeps
# many in flight. Each is the median of ZVN_BENCH_DRIVE_ROUNDS (5; cp: ZVN_BENCH_DRIVE_CP_ROUNDS,
# 3) with the load it was taken under. openssh-server and sshfs (which brings fuse3 in place of
# fuse; the drive works with either) are installed here, and only here, when missing; where they
# cannot be had, sshfs's side is left out and the line says why.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/sshd_anchor.sh"
rounds="${ZVN_BENCH_DRIVE_ROUNDS:-5}"
cpRounds="${ZVN_BENCH_DRIVE_CP_ROUNDS:-3}"
kinds="${ZVN_BENCH_DRIVE_KINDS:-read write ls cp}"
work="$(mktemp -d)"
ours="$work/ours"
theirs="$work/sshfs"
serveFd=""
servePid=""
cleanup() {
  # sshfs first: it was started after the drive and holds a copy of the drive's standard input,
  # so the drive would wait for its end (and this for the drive) for ever.
  if mountpoint -q "$theirs" 2>/dev/null; then fusermount -u "$theirs" 2>/dev/null || fusermount -u -z "$theirs" 2>/dev/null || true; fi
  # The drive unmounts itself once its standard input closes.
  if [ -n "$serveFd" ]; then exec {serveFd}>&-; fi
  if [ -n "$servePid" ]; then wait "$servePid" 2>/dev/null || true; fi
  for mount in "$ours" "$theirs"; do
    if mountpoint -q "$mount" 2>/dev/null; then fusermount -u "$mount" 2>/dev/null || fusermount -u -z "$mount" 2>/dev/null || true; fi
  done
  anchor_stop
  rm -rf "$work"
}
trap cleanup EXIT

anchor_install sshfs || exit 0
command -v fusermount >/dev/null || { echo "reference: no fusermount; no drive figures"; exit 0; }

# The host's folder: files of noise (no compressor or cache of equal pages helps) and folders of
# 5,000 files, one per listing round.
share="$work/share"
mkdir -p "$share" "$ours" "$theirs" "$work/local"
head -c $((64 << 20)) /dev/urandom >"$share/big64.bin"
case " $kinds " in *" cp "*) head -c $((1 << 30)) /dev/urandom >"$share/big1g.bin" ;; esac
case " $kinds " in
  *" ls "*)
    for round in $(seq "$rounds"); do
      for side in ours sshfs; do
        mkdir -p "$share/many-$side-$round"
        (cd "$share/many-$side-$round" && seq -f "f%05g.txt" 0 4999 | xargs touch)
      done
    done ;;
esac

anchor_start "$work/ssh" || exit 0
exec {serveFd}> >(anchor_pinned "$here/zvn_bench_drive" --serve "$ours" --share "$share" >"$work/serve.log" 2>&1)
servePid=$!
for _ in $(seq 100); do
  grep -q mounted "$work/serve.log" 2>/dev/null && break
  sleep 0.1
done
grep -q mounted "$work/serve.log" || { echo "reference: the drive did not mount: $(tail -3 "$work/serve.log")"; exit 0; }
if ! anchor_sshfs "$theirs" "$share"; then
  echo "reference: sshfs did not mount"
  exit 0
fi
sleep 1

dropPages() { dd if="$1" iflag=nocache count=0 status=none 2>/dev/null || true; }
once() {  # once KIND SIDE MOUNT ROUND: the seconds of one run
  local kind="$1" side="$2" mount="$3" round="$4"
  case "$kind" in
    read) dropPages "$mount/big64.bin"; anchor_seconds anchor_pinned dd if="$mount/big64.bin" of=/dev/null bs=1M status=none ;;
    write) rm -f "$mount/written-$side.bin"; anchor_seconds anchor_pinned dd if=/dev/zero of="$mount/written-$side.bin" bs=1M count=64 status=none ;;
    ls) anchor_seconds anchor_pinned sh -c 'ls -l "$0" >/dev/null' "$mount/many-$side-$round" ;;
    cp) dropPages "$mount/big1g.bin"; rm -f "$work/local/copy.bin"; sync
        anchor_seconds anchor_pinned cp "$mount/big1g.bin" "$work/local/copy.bin" ;;
  esac
}

anchor_conditions
for kind in $kinds; do : >"$work/ours.$kind"; : >"$work/sshfs.$kind"; done
for round in $(seq "$rounds"); do
  for kind in $kinds; do
    [ "$kind" = cp ] && [ "$round" -gt "$cpRounds" ] && continue
    if ! once "$kind" ours "$ours" "$round" >>"$work/ours.$kind"; then echo "reference: $kind through the drive failed"; exit 0; fi
    if ! once "$kind" sshfs "$theirs" "$round" >>"$work/sshfs.$kind"; then echo "reference: $kind through sshfs failed"; exit 0; fi
  done
done
case " $kinds " in *" write "*)
  cmp -s "$share/written-ours.bin" "$share/written-sshfs.bin" || echo "reference: the files written through the two mounts differ" ;;
esac
case " $kinds " in *" cp "*) cmp -s "$share/big1g.bin" "$work/local/copy.bin" || echo "reference: the copy out of the drive differs" ;; esac

rate() { awk -v s="$1" -v m="$2" 'BEGIN { printf "%.1f", m / s }'; }
for kind in $kinds; do
  o=$(anchor_median <"$work/ours.$kind")
  t=$(anchor_median <"$work/sshfs.$kind")
  n=$(wc -l <"$work/ours.$kind")
  case "$kind" in
    read | write)
      awk -v k="$kind" -v o="$o" -v t="$t" -v n="$n" 'BEGIN {
        printf "reference: drive %-5s (dd bs=1M, 64 MiB): ours %.1f MB/s, sshfs %.1f MB/s: %.2f x, median of %d taking turns\n",
          k, 67.108864 / o, 67.108864 / t, t / o, n }' ;;
    ls)
      awk -v o="$o" -v t="$t" -v n="$n" 'BEGIN {
        printf "reference: ls -l of 5,000 entries: ours %.0f ms, sshfs %.0f ms: %.2f x, median of %d taking turns\n",
          o * 1000, t * 1000, t / o, n }' ;;
    cp)
      readRate=""
      [ -s "$work/ours.read" ] && readRate=$(awk -v s="$(anchor_median <"$work/ours.read")" 'BEGIN { printf "%.1f", 67.108864 / s }')
      awk -v o="$o" -v t="$t" -v n="$n" -v r="${readRate:-0}" 'BEGIN {
        printf "reference: cp of 1 GiB out of the drive: ours %.1f MB/s, sshfs %.1f MB/s: %.2f x; ours against its dd read rate %.1f MB/s: %.2f, median of %d\n",
          1073.741824 / o, 1073.741824 / t, t / o, r, (r > 0 ? 1073.741824 / o / r : 0), n }' ;;
  esac
done
anchor_conditions
