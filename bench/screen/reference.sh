#!/usr/bin/env bash
# Reference figures for zvn_bench_screen from the same run on the same machine, each measured as
# ours is, and set beside ours with their ratio and goal:
#   - tjbench (libjpeg-turbo-progs) on the same 1920 × 1080 picture cut into tiles of 64 and
#     256 and whole, 4:2:0 at quality 80, decompressed to 4-byte pixels in place: its
#     decompression Mpx/s (its own wall-clock timing, one thread) beside
#     BM_JpegTilesToFramebuffer/64, /256 and /1920 (wall-clock, one thread; goal: ours ≥ 0.95 ×);
#     per tile size, where our CPU time per picture goes (BM_JpegTileParts: libjpeg-turbo's
#     decoding, our header reads, the rest ours; CPU time, which a loaded machine moves less than
#     wall-clock time, as the thread waits for a core); and tjbench decompressing the very JPEG bytes of the whole
#     picture, for information;
#   - ffmpeg -threads 1 decoding the same H.264 clips (Annex B from our encoder, 1920 × 1080 ten
#     times over and 3840 × 2160 three times over) to RGBA, beside BM_H264ToFramebuffer (one
#     decoder kept for every pass): frames per second by wall-clock (ffmpeg's -benchmark rtime
#     against our real time) and by CPU time (its utime against our CPU time) (goal: ours ≥ 0.9 ×
#     by CPU time), with the share of our CPU time per frame that the I420 to RGBA conversion
#     (BM_I420ToRGBAFast, the kernel the decoder runs) takes.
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
# The clips ffmpeg plays: each copy opens with its parameter sets and a key frame, so copies one
# after another are one valid stream (the raw H.264 reader cannot seek: -stream_loop does not work).
sizes="1920x1080 3840x2160"
declare -A frames copies=([1920x1080]=10 [3840x2160]=3)
for size in $sizes; do
  frames[$size]=$(cat "$work/clip-$size.frames")
  for ((i = 0; i < copies[$size]; ++i)); do cat "$work/clip-$size.h264"; done >"$work/played-$size.h264"
done

# Every figure goes to $work/figures as "<key> <value>", once per round.
figures="$work/figures"
: >"$figures"

# Our figures: the CSV of one benchmark family at a time (the CSV reporter wants the same
# counters on every row). Columns: name, iterations, real_time, cpu_time, time_unit, ....
ours() {
  "$here/zvn_bench_screen" --benchmark_filter="$1" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null
}

# unit in seconds of a CSV row's time_unit column
seconds_awk='function unit(u) { return (u == "ms") ? 1e-3 : (u == "us") ? 1e-6 : (u == "s") ? 1 : 1e-9 }'

round() {
  ours '^BM_JpegTilesToFramebuffer/' |
    awk -F, -v px=$((1920 * 1080)) "$seconds_awk"' $1 ~ /^"BM_JpegTilesToFramebuffer\// {
      split($1, part, "/")
      printf "jpeg_ours_%s %.6g\njpeg_ms_whole_%s %.6g\n", part[2], px / ($3 * unit($5)) / 1e6, part[2], $4 * unit($5) * 1e3 }' >>"$figures"
  ours '^BM_JpegTileParts/' |
    awk -F, "$seconds_awk"' $1 ~ /^"BM_JpegTileParts\// {
      split($1, part, "/"); what = (part[3] == 0) ? "decode" : "header"
      printf "jpeg_ms_%s_%s %.6g\n", what, part[2], $4 * unit($5) * 1e3 }' >>"$figures"
  ours '^BM_H264ToFramebuffer/' |
    awk -F, -v n1080="${frames[1920x1080]}" -v n2160="${frames[3840x2160]}" "$seconds_awk"' $1 ~ /^"BM_H264ToFramebuffer\// {
      split($1, part, "/"); size = part[2] "x" part[3]; n = (part[2] == 1920) ? n1080 : n2160
      printf "h264_ours_wall_%s %.6g\nh264_ours_cpu_%s %.6g\n", size, n / ($3 * unit($5)), size, n / ($4 * unit($5)) }' >>"$figures"
  ours '^BM_I420ToRGBAFast/' |
    awk -F, "$seconds_awk"' $1 ~ /^"BM_I420ToRGBAFast\// {
      gsub(/"/, "", $1); split($1, part, "/"); printf "convert_ms_%sx%s %.6g\n", part[2], part[3], $4 * unit($5) * 1e3 }' >>"$figures"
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
    # ffmpeg's own -benchmark times leave its start-up out; -filter_threads 1 keeps the
    # conversion to rgba on one thread as well.
    for size in $sizes; do
      ffmpeg -hide_banner -nostats -benchmark -threads 1 -filter_threads 1 -i "$work/played-$size.h264" \
          -f null -pix_fmt rgba - 2>&1 |
        awk -v n="$((frames[$size] * copies[$size]))" -v size="$size" '/^bench: utime=/ {
            for (i = 1; i <= NF; ++i) {
              if ($i ~ /^rtime=/) { sub("rtime=", "", $i); sub("s$", "", $i); rtime = $i }
              if ($i ~ /^utime=/) { sub("utime=", "", $i); sub("s$", "", $i); utime = $i }
            } }
          END { if (rtime > 0 && utime > 0) printf "h264_ffmpeg_wall_%s %.6g\nh264_ffmpeg_cpu_%s %.6g\n", size, n / rtime, size, n / utime }' \
          >>"$figures"
    done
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
for size in 64 256 1920; do
  whole="$(median "jpeg_ms_whole_$size")" decode="$(median "jpeg_ms_decode_$size")" header="$(median "jpeg_ms_header_$size")"
  [ -n "$whole" ] && [ -n "$decode" ] && [ -n "$header" ] &&
    awk -v size="$size" -v whole="$whole" -v decode="$decode" -v header="$header" 'BEGIN {
      rest = whole - decode - header
      printf "reference: JPEG tiles of %s, where the %.2f ms of CPU time of one picture go: libjpeg-turbo decoding %.2f ms (%.0f %%), our header reads %.2f ms (%.1f %%), the rest of ours (parsing, lock, bookkeeping) %.2f ms (%.1f %%)\n",
        size, whole, decode, 100 * decode / whole, header, 100 * header / whole, rest, 100 * rest / whole }'
done
tjbytes="$(median jpeg_tjbench_bytes)"
[ -n "$tjbytes" ] && echo "reference: tjbench on the same whole-picture JPEG bytes as ours, wall-clock: Mpx/s=$tjbytes"
for size in $sizes; do
  beside "$size H.264 to the framebuffer, one decoder, wall-clock, median of $rounds" fps \
    "$(median "h264_ours_wall_$size")" "ffmpeg -threads 1" "$(median "h264_ffmpeg_wall_$size")" 0.9
  beside "$size H.264 to the framebuffer, one decoder, CPU time, median of $rounds" fps \
    "$(median "h264_ours_cpu_$size")" "ffmpeg -threads 1" "$(median "h264_ffmpeg_cpu_$size")" 0.9
  fps="$(median "h264_ours_cpu_$size")" convert="$(median "convert_ms_$size")"
  [ -n "$fps" ] && [ -n "$convert" ] &&
    awk -v size="$size" -v fps="$fps" -v convert="$convert" 'BEGIN {
      frame = 1000 / fps
      printf "reference: %s H.264, our CPU time per frame %.2f ms, of which the I420 to RGBA conversion %.2f ms = %.0f %%\n",
        size, frame, convert, 100 * convert / frame }'
done
[ -x "$(command -v tjbench)" ] || echo "reference: tjbench not installed (libjpeg-turbo-progs); no JPEG reference figure"
[ -x "$(command -v ffmpeg)" ] || echo "reference: ffmpeg not installed; no H.264 reference figure"
exit 0
