// jpegTileDecoder: one JPEG tile of the video channel into RGBA, with the size checked before
// anything is allocated for it. Owns one libjpeg-turbo decompressor, renewed after every tile that
// fails, so one bad tile never spoils the ones after it; one thread at a time (the framebuffer
// calls it under its decode lock).
//
//   auto size = tiles.readHeader(jpeg, x, y, kMaxScreenSide);        // nothing allocated yet
//   if (size && fitsInside) ok = tiles.decodeInto(jpeg, *size, framebufferRow(y) + 4 * x, stride);
//   else if (size) tile = tiles.decode(jpeg, x, y, kMaxScreenSide);  // into the kept picture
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

class jpegTileDecoder {
 public:
  jpegTileDecoder();
  ~jpegTileDecoder();
  jpegTileDecoder(const jpegTileDecoder&) = delete;
  jpegTileDecoder& operator=(const jpegTileDecoder&) = delete;

  // The size of the tile placed at (x, y), from its header alone: nothing when it is no JPEG
  // image or when its extent (x + width, y + height) reaches beyond limit in either direction.
  std::optional<tileSize> readHeader(std::span<const uint8_t> jpeg, int64_t x, int64_t y, int64_t limit);

  // Decodes the tile into RGBA rows `stride` bytes apart starting at out, which holds `size` (what
  // readHeader gave for these bytes; nothing is written outside it). False when it does not decode
  // (libjpeg-turbo warnings about damaged data count as failures): out may then hold part of the
  // tile. A tile that fails leaves the decoder as good as new for the next one.
  bool decodeInto(std::span<const uint8_t> jpeg, tileSize size, uint8_t* out, size_t stride);

  // readHeader, then decodeInto the decoder's own picture: that picture, or null. It is reused
  // for the next tile of the same size and valid until the next decode.
  const openh264::RgbaImage* decode(std::span<const uint8_t> jpeg, int64_t x, int64_t y, int64_t limit);

  // Frees the kept picture (the framebuffer's reset does, so that one large tile does not stay).
  void release() { tile_ = openh264::RgbaImage(); }

 private:
  // Drops the decompressor and makes a fresh one (null when that fails; the next tile retries).
  void renew();

  void* handle_;  // tjhandle
  openh264::RgbaImage tile_;
};

}  // namespace viewerapp
