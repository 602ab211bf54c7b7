#!/usr/bin/env bash
# Reference figures for zvn_bench_screen from the same run on the same machine:
#   - tjbench (libjpeg-turbo-progs) on the same 1920 × 1080 picture cut into tiles of 64 and
#     256 and whole, 4:2:0 at quality 80, decompressed to 4-byte pixels in place: compare its
#     decompression Mpx/s with BM_JpegTilesToFramebuffer/64, /256 and /1920 (goal: ours ≥ 90 %);
#     and tjbench decompressing the very JPEG bytes of the whole picture;
#   - ffmpeg -threads 1 decoding the same 1080p H.264 clip (Annex B from our encoder, ten times
#     over) to RGBA: compare its fps with BM_H264DecodeToRGBA (goal: ours ≥ 90 %).
# The two tools are installed here, and only here, when missing; the build and CI never need them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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

if command -v tjbench >/dev/null; then
  # Columns of -quiet: format, order, subsampling, quality, tile width, tile height, compression
  # Mpx/s, ratio, decompression Mpx/s.
  tjbench "$work/frame.ppm" 80 -subsamp 420 -rgbx -tile -benchtime 1 -warmup 0.3 -quiet -nowrite 2>&1 |
    awk '($5 == 64 && $6 == 64) || ($5 == 256 && $6 == 256) || ($5 == 1920 && $6 == 1080) {
      printf "reference: tjbench tiles of %sx%s, 4:2:0 q80 to RGBX: Mpx/s=%s (compare BM_JpegTilesToFramebuffer/%s)\n", $5, $6, $9, $5 }'
  tjbench "$work/frame.jpg" -rgbx -benchtime 2 -warmup 0.5 -quiet -nowrite 2>&1 |
    awk '$1 == "RGBX" { printf "reference: tjbench on the same whole-picture JPEG bytes to RGBX: Mpx/s=%s (compare BM_JpegTilesToFramebuffer/1920)\n", $NF }'
else
  echo "reference: tjbench not installed (libjpeg-turbo-progs); no JPEG reference figure"
fi

if command -v ffmpeg >/dev/null; then
  # Ten copies of the clip one after another (each opens with its parameter sets and a key
  # frame, so the whole is one valid stream): the raw H.264 reader cannot seek, so -stream_loop
  # does not work on it. ffmpeg's own -benchmark time leaves its start-up out.
  frames=$(cat "$work/clip.frames")
  for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/clip.h264"; done >"$work/clip10.h264"
  ffmpeg -hide_banner -nostats -benchmark -threads 1 -i "$work/clip10.h264" -f null -pix_fmt rgba - 2>&1 |
    awk -v n="$((frames * 10))" '/^bench: utime=/ { for (i = 1; i <= NF; ++i) if ($i ~ /^rtime=/) { sub("rtime=", "", $i); sub("s$", "", $i); rtime = $i } }
      END { if (rtime > 0) printf "reference: ffmpeg -threads 1, %d frames of 1080p H.264 to rgba: fps=%.1f (compare BM_H264DecodeToRGBA)\n", n, n / rtime;
            else print "reference: ffmpeg gave no time" }'
else
  echo "reference: ffmpeg not installed; no H.264 reference figure"
fi
