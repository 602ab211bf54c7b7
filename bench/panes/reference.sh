#!/usr/bin/env bash
# sort -V (GNU coreutils' version order, the closest tool to the panes' natural order) on the
# very names BM_NaturalSort100k sorts, to read beside it (goal: ours ≤ 1× its time). Both sides
# by wall-clock, one thread; sort -V's figure includes reading and writing the names, ours the
# copy of the listing. The median of five runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$here/zvn_bench_panes" --write-reference-inputs="$work"
times=()
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  LC_ALL=C sort -V --parallel=1 "$work/names.txt" >/dev/null
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
awk -v us="$median" 'BEGIN { printf "reference: sort -V of the same 100000 names: %.1f ms (compare BM_NaturalSort100k)\n", us / 1000 }'
