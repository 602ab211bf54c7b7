#!/usr/bin/env bash
# Reference figures for zvn_bench_files from the same run on the same machine, on the same files:
#   - sha256sum over the large file and openssl speed -evp aes-256-gcm on 128 KiB pieces: the
#     floors of a verified, sealed transfer (each byte of ours is hashed and sealed once per side);
#   - scp -c aes256-gcm@openssh.com to a private sshd on loopback (bench/support/sshd_anchor.sh:
#     throw-away keys, its own config, stopped by pid) over a connection opened first
#     (ControlMaster), so neither side's figure holds a key exchange: the large file up and down
#     (goal: ours ≥ 2 × scp's MiB/s both ways) and the small files with scp -r (goal: ours ≥
#     scp's files per second both ways).
# Runs of zvn_bench_files --once and of scp take turns, five each, both on the same cores
# (ZVN_BENCH_CPUS); each figure is their median, printed with the load it was taken under.
# openssh-server is installed here, and only here, when missing; the build and CI never need it.
# ZVN_BENCH_FILES_ROUNDS, _SIZE_MIB and _FILES change the rounds, the large file's size and the
# small files' count; ZVN_BENCH_FILES_KINDS (up down many-up many-down) which runs take turns.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/sshd_anchor.sh"
rounds="${ZVN_BENCH_FILES_ROUNDS:-5}"
sizeMiB="${ZVN_BENCH_FILES_SIZE_MIB:-256}"
files="${ZVN_BENCH_FILES_FILES:-2000}"
kinds="${ZVN_BENCH_FILES_KINDS:-up down many-up many-down}"
work="$(mktemp -d)"
cleanup() {
  anchor_stop
  rm -rf "$work"
}
trap cleanup EXIT

bench=("$here/zvn_bench_files" --work "$work/data" --size-mib "$sizeMiB" --files "$files")
"${bench[@]}" --prepare
big="$work/data/src/big.bin"

# The floors.
cat "$big" >/dev/null  # in the page cache, as for every run below
seconds=$(anchor_seconds sh -c 'sha256sum "$0" >/dev/null' "$big")
awk -v s="$seconds" -v m="$sizeMiB" 'BEGIN { printf "reference: sha256sum of %d MiB: %.1f MiB/s\n", m, m / s }'
if command -v openssl >/dev/null; then
  rate=$(openssl speed -evp aes-256-gcm -bytes 131072 -seconds 1 -mr 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
  [ -n "$rate" ] && awk -v r="$rate" 'BEGIN { printf "reference: openssl speed -evp aes-256-gcm, 131072 bytes: %.1f MiB/s\n", r / 1048576 }'
fi

anchor_install || exit 0
anchor_start "$work/ssh" || exit 0
remote="$ANCHOR_REMOTE"
scpRun() { anchor_pinned scp -q "${ANCHOR_SCP[@]}" "$@"; }

mkdir -p "$work/scp"
scpOnce() {
  case "$1" in
    up) rm -f "$work/scp/big.up"; scpRun "$big" "$remote:$work/scp/big.up" ;;
    down) rm -f "$work/scp/big.down"; scpRun "$remote:$work/data/host/big.bin" "$work/scp/big.down" ;;
    many-up) rm -rf "$work/scp/many-up"; scpRun -r "$work/data/src/many" "$remote:$work/scp/many-up" ;;
    many-down) rm -rf "$work/scp/many-down"; scpRun -r "$remote:$work/data/host/many" "$work/scp/many-down" ;;
  esac
}

anchor_conditions
for kind in $kinds; do : >"$work/ours.$kind"; : >"$work/scp.$kind"; done
for round in $(seq "$rounds"); do
  for kind in $kinds; do
    if ! line=$(anchor_pinned "${bench[@]}" --once "$kind"); then
      echo "reference: zvn_bench_files --once $kind failed in round $round"
      exit 0
    fi
    echo "$line" | awk '{ print $2 }' >>"$work/ours.$kind"
    sync
    if ! anchor_seconds scpOnce "$kind" >>"$work/scp.$kind"; then
      echo "reference: scp $kind failed in round $round"
      exit 0
    fi
    sync
  done
done
case " $kinds " in *" down "*) cmp -s "$big" "$work/scp/big.down" || echo "reference: scp's copy of the large file differs" ;; esac
case " $kinds " in *" many-down "*) [ "$(ls "$work/scp/many-down" | wc -l)" -eq "$files" ] || echo "reference: scp -r copied another number of files" ;; esac

for kind in $kinds; do
  ours=$(anchor_median <"$work/ours.$kind")
  theirs=$(anchor_median <"$work/scp.$kind")
  case "$kind" in
    up | down)
      awk -v k="$kind" -v o="$ours" -v t="$theirs" -v m="$sizeMiB" -v n="$rounds" 'BEGIN {
        printf "reference: %-9s ours %.1f MiB/s, scp -c aes256-gcm %.1f MiB/s: %.2f x (goal >= 2), median of %d taking turns\n",
          k, m / o, m / t, t / o, n }' ;;
    *)
      awk -v k="$kind" -v o="$ours" -v t="$theirs" -v f="$files" -v n="$rounds" 'BEGIN {
        printf "reference: %-9s ours %.0f files/s, scp -r %.0f files/s: %.2f x (goal >= 1), median of %d taking turns\n",
          k, f / o, f / t, t / o, n }' ;;
  esac
done
anchor_conditions
