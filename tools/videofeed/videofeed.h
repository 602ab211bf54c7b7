// videofeed: what a remote host puts on the video channel, made from a known picture.
//
//   auto pattern = videofeed::testPattern(640, 360, 0);
//   for (auto& payload : videofeed::jpegTilePayloads(pattern, 64, 100)) screen.onFrame(payload);
//
// Payload layout (byte 0 the frame type, integers big-endian 16-bit): 0 JPEG tile (x, y, 4
// reserved bytes, JPEG), 1 size (width, height), 2 H.264 configuration (reserved byte, width,
// height, parameter sets), 3 H.264 frame (flags with bit 0 for a key frame, access unit).
// Plain functions, any thread. H.264 streams come from h264_feed.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "openh264/rgba_image.h"

namespace videofeed {

using Bytes = std::vector<uint8_t>;
using openh264::RgbaImage;

// A picture of flat 16 × 16 blocks in a fixed palette, opaque. Each frame changes one column of
// blocks in eight, as screen content changes. Flat blocks aligned to the 8 × 8 JPEG grid survive JPEG at quality 100
// with 4:4:4 sampling bit for bit.
RgbaImage testPattern(int32_t width, int32_t height, int frame);

// A desktop-like picture for speed measurements: a smooth gradient background, window-like
// rectangles with sharp edges and rows of small text-like strokes. frame moves one "window".
RgbaImage desktopPattern(int32_t width, int32_t height, int frame);

// The pixels (x, y, width, height) of a picture as a new picture; the rectangle must lie inside.
RgbaImage crop(const RgbaImage& image, int32_t x, int32_t y, int32_t width, int32_t height);

enum class Sampling { full444, half420 };

// The picture as one JPEG (accurate DCT; 4:4:4 unless asked otherwise); empty on failure.
Bytes encodeJpeg(const RgbaImage& image, int quality, Sampling sampling = Sampling::full444);

Bytes tilePayload(uint16_t x, uint16_t y, std::span<const uint8_t> jpeg);
Bytes sizePayload(uint16_t width, uint16_t height);
Bytes configPayload(uint16_t width, uint16_t height, std::span<const uint8_t> parameterSets);
Bytes framePayload(bool keyFrame, std::span<const uint8_t> accessUnit);

// The picture cut into tiles of at most tile × tile pixels, left to right, top to bottom, each
// as a type-0 payload.
std::vector<Bytes> jpegTilePayloads(const RgbaImage& image, int32_t tile, int quality,
                                    Sampling sampling = Sampling::full444);

// An I420 picture with tight strides (width, and (width + 1) / 2 for chroma).
struct I420Picture {
  int32_t width = 0;
  int32_t height = 0;
  Bytes y, u, v;
  int32_t lumaStride() const { return width; }
  int32_t chromaStride() const { return (width + 1) / 2; }
};

// BT.601 limited range with rounding; each chroma sample the mean of its (up to) 2 × 2 block.
I420Picture rgbaToI420(const RgbaImage& image);

}  // namespace videofeed
