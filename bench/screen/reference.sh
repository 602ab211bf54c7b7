#!/usr/bin/env bash
# Reference figures for zvn_bench_screen from the same run on the same machine, each measured as
# ours is, and set beside ours with their ratio and goal:
#   - tjbench (libjpeg-turbo-progs) on the same 1920 × 1080 picture cut into tiles of 64 and
#     256 and whole, 4:2:0 at quality 80, decompressed to 4-byte pixels in place: its
#     decompression Mpx/s (its own wall-clock timing, one thread) beside
#     BM_JpegTilesToFramebuffer/64, /256 and /1920 (wall-clock, one thread; goal: ours ≥ 0.95 ×);
#     and tjbench decompressing the very JPEG bytes of the whole picture, for information;
#   - ffmpeg -threads 1 decoding the same 1080p H.264 clip (Annex B from our encoder, ten times
#     over) to RGBA, beside BM_H264ToFramebuffer (one decoder kept for every pass): frames per
#     second by wall-clock (ffmpeg's -benchmark rtime against our real time) and by CPU time
#     (its utime against our CPU time) (goal: ours ≥ 0.9 ×).
# Interleaved: each of ZVN_BENCH_ROUNDS rounds (5 unless set) runs ours, then the references, one
# after another; the figures are the medians over the rounds, so that a machine whose load
# changes during the run moves both sides alike. The machine's load is printed at the start and
# the end.
# The two tools are installed here, and only here, when missing; the build and CI never need them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rounds="${ZVN_BENCH_ROUNDS:-5}"
[[ "$rounds" =~ ^[1-9][0-9]?$ ]] || { echo "reference: ZVN_BENCH_ROUNDS must be 1 to 99" >&2; exit 2; }

missing=()
command -v tjbench >/dev/null || missing+=(libjpeg-turbo-progs)
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "reference: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! { $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
    echo "reference: could not install ${missing[*]}" >&2
  fi
fi

"$here/zvn_bench_screen" --write-reference-inputs="$work"
frames=$(cat "$work/clip.frames")
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/clip.h264"; done >"$work/clip10.h264"

# Every figure goes to $work/figures as "<key> <value>", once per round.
figures="$work/figures"
: >"$figures"

# Our figures: the CSV of one benchmark family at a time (the CSV reporter wants the same
# counters on every row). Columns: name, iterations, real_time, cpu_time, time_unit, ....
ours() {
  "$here/zvn_bench_screen" --benchmark_filter="$1" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null
}

round() {
  ours '^BM_JpegTilesToFramebuffer/' |
    awk -F, -v px=$((1920 * 1080)) '$1 ~ /^"BM_JpegTilesToFramebuffer\// {
      split($1, part, "/"); unit = ($5 == "ms") ? 1e-3 : ($5 == "us") ? 1e-6 : 1e-9
      printf "jpeg_ours_%s %.6g\n", part[2], px / ($3 * unit) / 1e6 }' >>"$figures"
  ours '^BM_H264ToFramebuffer' |
    awk -F, -v n="$frames" '$1 ~ /^"BM_H264ToFramebuffer/ {
      unit = ($5 == "ms") ? 1e-3 : ($5 == "us") ? 1e-6 : 1e-9
      printf "h264_ours_wall %.6g\nh264_ours_cpu %.6g\n", n / ($3 * unit), n / ($4 * unit) }' >>"$figures"
  if command -v tjbench >/dev/null; then
    # Columns of -quiet: format, order, subsampling, quality, tile width, tile height,
    # compression Mpx/s, ratio, decompression Mpx/s.
    tjbench "$work/frame.ppm" 80 -subsamp 420 -rgbx -tile -benchtime 0.5 -warmup 0.2 -quiet -nowrite 2>&1 |
      awk '($5 == 64 && $6 == 64) || ($5 == 256 && $6 == 256) || ($5 == 1920 && $6 == 1080) {
        printf "jpeg_tjbench_%s %s\n", $5, $9 }' >>"$figures"
    tjbench "$work/frame.jpg" -rgbx -benchtime 1 -warmup 0.2 -quiet -nowrite 2>&1 |
      awk '$1 == "RGBX" { printf "jpeg_tjbench_bytes %s\n", $NF }' >>"$figures"
  fi
  if command -v ffmpeg >/dev/null; then
    # Ten copies of the clip one after another (each opens with its parameter sets and a key
    # frame, so the whole is one valid stream): the raw H.264 reader cannot seek, so
    # -stream_loop does not work on it. ffmpeg's own -benchmark times leave its start-up out;
    # -filter_threads 1 keeps the conversion to rgba on one thread as well.
    ffmpeg -hide_banner -nostats -benchmark -threads 1 -filter_threads 1 -i "$work/clip10.h264" \
        -f null -pix_fmt rgba - 2>&1 |
      awk -v n="$((frames * 10))" '/^bench: utime=/ {
          for (i = 1; i <= NF; ++i) {
            if ($i ~ /^rtime=/) { sub("rtime=", "", $i); sub("s$", "", $i); rtime = $i }
            if ($i ~ /^utime=/) { sub("utime=", "", $i); sub("s$", "", $i); utime = $i }
          } }
        END { if (rtime > 0 && utime > 0) printf "h264_ffmpeg_wall %.6g\nh264_ffmpeg_cpu %.6g\n", n / rtime, n / utime }' \
        >>"$figures"
  fi
}

echo "reference: $rounds interleaved rounds (ours, tjbench, ffmpeg); load at the start:$(uptime | sed 's/.*load average://')"
for ((r = 1; r <= rounds; ++r)); do round; done
echo "reference: load at the end:$(uptime | sed 's/.*load average://')"

# Medians per key, then one line per goal: ours, the reference, their ratio and the goal.
sort -k1,1 -k2,2g "$figures" |
  awk '{ v[$1, ++n[$1]] = $2 }
    END { for (k in n) { c = n[k]; m = (c % 2) ? v[k, (c + 1) / 2] : (v[k, c / 2] + v[k, c / 2 + 1]) / 2; print k, m } }' \
    >"$work/medians"
median() { awk -v k="$1" '$1 == k { print $2 }' "$work/medians"; }
beside() {  # what, unit, ours, reference name, reference, goal
  if [ -z "$3" ] || [ -z "$5" ]; then
    echo "reference: $1: no figure from ${4} or from ours"
    return
  fi
  awk -v what="$1" -v unit="$2" -v ours="$3" -v name="$4" -v ref="$5" -v goal="$6" 'BEGIN {
    ratio = ours / ref
    printf "reference: %s: ours %s=%.1f, %s %s=%.1f, ratio %.2f (goal ≥ %.2f: %s)\n", what, unit, ours, name, unit, ref,
      ratio, goal, (ratio >= goal) ? "met" : "NOT met" }'
}
for size in 64 256 1920; do
  beside "JPEG tiles of $size to the framebuffer, wall-clock, one thread, median of $rounds" Mpx/s \
    "$(median "jpeg_ours_$size")" tjbench "$(median "jpeg_tjbench_$size")" 0.95
done
tjbytes="$(median jpeg_tjbench_bytes)"
[ -n "$tjbytes" ] && echo "reference: tjbench on the same whole-picture JPEG bytes as ours, wall-clock: Mpx/s=$tjbytes"
beside "1080p H.264 to the framebuffer, one decoder, wall-clock, median of $rounds" fps \
  "$(median h264_ours_wall)" "ffmpeg -threads 1" "$(median h264_ffmpeg_wall)" 0.9
beside "1080p H.264 to the framebuffer, one decoder, CPU time, median of $rounds" fps \
  "$(median h264_ours_cpu)" "ffmpeg -threads 1" "$(median h264_ffmpeg_cpu)" 0.9
[ -x "$(command -v tjbench)" ] || echo "reference: tjbench not installed (libjpeg-turbo-progs); no JPEG reference figure"
[ -x "$(command -v ffmpeg)" ] || echo "reference: ffmpeg not installed; no H.264 reference figure"
exit 0
