#!/usr/bin/env bash
# Reference figures for zvn_bench_tunnel from the same run on the same machine: the same bytes
# through `ssh -L` (-c aes256-gcm@openssh.com) to a private sshd on loopback
# (bench/support/sshd_anchor.sh: throw-away keys, its own config, stopped by pid), the forward
# added to a master connection opened first, so no figure holds a key exchange. Four runs take
# turns with ours, both sides on the same cores (ZVN_BENCH_CPUS):
#   up, down           256 MiB over one stream each way (goal: ours >= 1.5 x ssh -L);
#   fan-up, fan-down   the same bytes as 64 streams at once, and how evenly they were served:
#                      the slowest stream's time over the fastest's (goal: ours <= 2).
# Each figure is the median of ZVN_BENCH_TUNNEL_ROUNDS rounds (5), printed with the load.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/sshd_anchor.sh"
rounds="${ZVN_BENCH_TUNNEL_ROUNDS:-5}"
kinds="${ZVN_BENCH_TUNNEL_KINDS:-up down fan-up fan-down}"
work="$(mktemp -d)"
cleanup() {
  anchor_stop
  rm -rf "$work"
}
trap cleanup EXIT
bench="$here/zvn_bench_tunnel"

anchor_install || exit 0
anchor_start "$work/anchor" || exit 0
listen=$("$bench" --free-port)
target=$("$bench" --free-port)
while [ "$target" = "$listen" ]; do target=$("$bench" --free-port); done
if ! ssh "${ANCHOR_SSH[@]}" -O forward -L "127.0.0.1:$listen:127.0.0.1:$target" "$ANCHOR_REMOTE"; then
  anchor_say "could not add the forward to the master connection; no ssh -L figures"
  exit 0
fi
anchor_conditions

for kind in $kinds; do : >"$work/ours.$kind"; : >"$work/ssh.$kind"; done
for round in $(seq "$rounds"); do
  for kind in $kinds; do
    if ! ours=$(anchor_pinned "$bench" --once "$kind"); then
      anchor_say "zvn_bench_tunnel --once $kind failed in round $round"
      exit 0
    fi
    if ! theirs=$(anchor_pinned "$bench" --once "$kind" --through "$listen" --target-port "$target"); then
      anchor_say "ssh -L $kind failed in round $round"
      exit 0
    fi
    echo "$ours" >>"$work/ours.$kind"
    echo "$theirs" >>"$work/ssh.$kind"
  done
done

# Lines are "KIND <MB/s> MB/s fairness <ratio>".
for kind in $kinds; do
  ours=$(awk '{ print $2 }' "$work/ours.$kind" | anchor_median)
  theirs=$(awk '{ print $2 }' "$work/ssh.$kind" | anchor_median)
  case "$kind" in
    up | down)
      awk -v k="$kind" -v o="$ours" -v t="$theirs" -v n="$rounds" 'BEGIN {
        printf "reference: tunnel %-8s ours %.0f MB/s, ssh -L %.0f MB/s: %.2f x (goal >= 1.5), median of %d taking turns\n",
          k, o, t, o / t, n }' ;;
    *)
      oursFair=$(awk '{ print $5 }' "$work/ours.$kind" | anchor_median)
      theirsFair=$(awk '{ print $5 }' "$work/ssh.$kind" | anchor_median)
      awk -v k="$kind" -v o="$ours" -v t="$theirs" -v of="$oursFair" -v tf="$theirsFair" -v n="$rounds" 'BEGIN {
        printf "reference: tunnel %-8s 64 streams: ours %.0f MB/s, ssh -L %.0f MB/s: %.2f x; slowest/fastest stream ours %.2f (goal <= 2), ssh -L %.2f; median of %d taking turns\n",
          k, o, t, o / t, of, tf, n }' ;;
  esac
done
anchor_conditions
