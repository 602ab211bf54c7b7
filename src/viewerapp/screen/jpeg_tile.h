// jpegTileDecoder: one JPEG tile of the video channel into RGBA, with the size checked before
// anything is allocated for it. Owns one libjpeg-turbo decompressor, renewed after every tile that
// fails, so one bad tile never spoils the ones after it; one thread at a time (the framebuffer
// calls it under its decode lock).
//
//   auto size = tiles.readHeader(jpeg, x, y, kMaxScreenSide);        // nothing allocated yet
//   if (size && fitsInside) ok = tiles.decodeInto(jpeg, *size, framebufferRow(y) + 4 * x, stride);
//   else if (size) tile = tiles.decode(jpeg, x, y, kMaxScreenSide);  // into the kept scratch
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "openh264/rgba_image.h"

namespace viewerapp {

struct tileSize {
  int32_t width = 0;
  int32_t height = 0;
};

// A decoded tile: width × height RGBA pixels in rows `stride` bytes apart.
struct tilePixels {
  const uint8_t* data = nullptr;
  size_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* row(int32_t y) const { return data + static_cast<size_t>(y) * stride; }
};

// The width and height of a JPEG image's frame header (the first SOFn marker), read from the
// marker segments before it; nothing when the bytes do not reach one in order.
std::optional<tileSize> jpegFrameSize(std::span<const uint8_t> jpeg);

class jpegTileDecoder {
 public:
  jpegTileDecoder();
  ~jpegTileDecoder();
  jpegTileDecoder(const jpegTileDecoder&) = delete;
  jpegTileDecoder& operator=(const jpegTileDecoder&) = delete;

  // The size of the tile placed at (x, y), from its frame header alone (jpegFrameSize): nothing
  // when no size can be read or when its extent (x + width, y + height) reaches beyond limit in
  // either direction. A header that is damaged beyond the size fails in decodeInto.
  std::optional<tileSize> readHeader(std::span<const uint8_t> jpeg, int64_t x, int64_t y, int64_t limit);

  // Decodes the tile into RGBA rows `stride` bytes apart starting at out, which holds `size` (what
  // readHeader gave for these bytes; nothing is written outside it). False when it does not decode
  // (libjpeg-turbo warnings about damaged data count as failures): out may then hold part of the
  // tile. A tile that fails leaves the decoder as good as new for the next one.
  bool decodeInto(std::span<const uint8_t> jpeg, tileSize size, uint8_t* out, size_t stride);

  // readHeader, then decodeInto the decoder's own scratch picture: the tile there, or nothing.
  // The scratch grows to the widest and tallest tile seen and is kept for the next one (tiles of
  // a burst come in two or three sizes: each new size would cost fresh pages), so the pixels are
  // valid until the next decode.
  std::optional<tilePixels> decode(std::span<const uint8_t> jpeg, int64_t x, int64_t y, int64_t limit);

  // Frees the kept scratch (the framebuffer's reset does, so that one large tile does not stay).
  void release() { tile_ = openh264::RgbaImage(); }

 private:
  // Drops the decompressor and makes a fresh one (null when that fails; the next tile retries).
  void renew();

  void* handle_;  // tjhandle
  openh264::RgbaImage tile_;
};

}  // namespace viewerapp
