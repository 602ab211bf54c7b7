#!/usr/bin/env bash
# Reference figures for zvn_bench_screen from the same run on the same machine, printed when the
# tools are installed (neither is installed by the build or CI; install them by hand to compare):
#   - tjbench (libjpeg-turbo-progs) decompressing the same 1920 × 1080 JPEG to 4-byte pixels:
#     compare its Megapixels/sec with BM_JpegTilesToFramebuffer/1920 (goal: ours ≥ 90 %);
#   - ffmpeg -threads 1 decoding the same 1080p H.264 clip (played ten times) to RGBA: compare
#     its fps with BM_H264DecodeToRGBA (goal: ours ≥ 90 %).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$here/zvn_bench_screen" --write-reference-inputs="$work"

if command -v tjbench >/dev/null; then
  tjbench "$work/frame.jpg" -rgbx -benchtime 2 -warmup 1 2>&1 | sed 's/^/reference: tjbench: /'
else
  echo "reference: tjbench not installed (libjpeg-turbo-progs); no JPEG reference figure"
fi

if command -v ffmpeg >/dev/null; then
  frames=$(cat "$work/clip.frames")
  start=$(date +%s%N)
  ffmpeg -hide_banner -loglevel error -threads 1 -stream_loop 9 -i "$work/clip.h264" -f null -pix_fmt rgba -
  end=$(date +%s%N)
  awk -v n="$((frames * 10))" -v s="$start" -v e="$end" \
    'BEGIN { printf "reference: ffmpeg -threads 1, 1080p to rgba: fps=%.1f (compare BM_H264DecodeToRGBA)\n", n * 1e9 / (e - s) }'
else
  echo "reference: ffmpeg not installed; no H.264 reference figure"
fi
