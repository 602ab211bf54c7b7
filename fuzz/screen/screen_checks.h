// What the framebuffer fuzz targets share: the input format (records of a 2-byte big-endian
// length and that many payload bytes; a last short record takes what is left) and the checks
// made after every payload and after every input. Header only: each target is one program.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/video_payload.h"

namespace screenfuzz {

inline constexpr int kMaxPayloads = 64;
inline constexpr int64_t kSnapshotPixels = 4 << 20;  // beyond this imageOp is skipped: it copies the picture

inline constexpr int kGoodSide = 16;
inline constexpr uint8_t kGoodGrey = 173;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "screen fuzz: %s\n", what);
  std::abort();
}

// Calls onPayload for each record of the input, at most kMaxPayloads of them.
template <typename OnPayload>
void forEachPayload(std::span<const uint8_t> input, OnPayload onPayload) {
  for (int count = 0; count < kMaxPayloads && input.size() >= 2; ++count) {
    const size_t length = std::min<size_t>((size_t{input[0]} << 8) | input[1], input.size() - 2);
    onPayload(input.subspan(2, length));
    input = input.subspan(2 + length);
  }
}

// Whatever arrived, the framebuffer stays within the build's cap (lower in the fuzz build) and
// its paint operation matches its size while pictures are small.
inline void checkScreen(viewerapp::screen& screen) {
  const auto size = screen.size();
  if (!size.ok) {
    if (size.w != 0 || size.h != 0 || screen.imageOp().ok) fail("a paint operation without a framebuffer");
    return;
  }
  if (size.w < 1 || size.h < 1 || size.w > viewerapp::kMaxScreenSide || size.h > viewerapp::kMaxScreenSide) {
    fail("framebuffer size outside the cap");
  }
  if (size.w * size.h > kSnapshotPixels) return;
  const auto op = screen.imageOp();
  if (!op.ok || op.op.image == nullptr || op.w != size.w || op.h != size.h) fail("paint operation of another size");
  if (op.op.image->width() != size.w || op.op.image->height() != size.h) fail("snapshot of another size");
}

// After an input: a known codec, and reset leaves nothing.
inline void checkResetForgetsAll(viewerapp::screen& screen) {
  const std::string codec = screen.codecName();
  if (codec != "" && codec != "JPEG" && codec != "H.264") fail("unknown codec name");
  screen.reset();
  if (screen.size().ok || screen.codecName() != "") fail("reset left a framebuffer or a codec");
}

// A tile payload at (0, 0): one 16 × 16 JPEG of kGoodGrey, full chroma at quality 100, so it
// decodes to exactly that grey.
inline std::vector<uint8_t> makeGoodTile() {
  std::vector<uint8_t> pixels(kGoodSide * kGoodSide * 4, kGoodGrey);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (encoder == nullptr || tjCompress2(encoder, pixels.data(), kGoodSide, kGoodSide * 4, kGoodSide, TJPF_RGBA, &jpeg,
                                        &size, TJSAMP_444, 100, 0) != 0) {
    fail("cannot encode the good tile");
  }
  std::vector<uint8_t> payload(viewerapp::kTileHeaderBytes, 0);
  payload.insert(payload.end(), jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return payload;
}

// On the reset framebuffer a good tile decodes to its colour: what came before never spoils
// the JPEG decoder.
inline void checkGoodTileDecodes(viewerapp::screen& screen) {
  static const std::vector<uint8_t> tile = makeGoodTile();
  screen.onFrame(tile);
  const auto op = screen.imageOp();
  if (!op.ok || op.w != kGoodSide || op.h != kGoodSide || screen.codecName() != "JPEG") {
    fail("the good tile made no picture");
  }
  const openh264::RgbaImage& image = *op.op.image;
  for (int32_t y = 0; y < kGoodSide; ++y) {
    const uint8_t* row = image.row(y);
    for (int32_t x = 0; x < kGoodSide; ++x) {
      const uint8_t* pixel = row + 4 * x;
      if (pixel[0] != kGoodGrey || pixel[1] != kGoodGrey || pixel[2] != kGoodGrey || pixel[3] != 255) {
        fail("the good tile decoded to other pixels");
      }
    }
  }
}

}  // namespace screenfuzz
