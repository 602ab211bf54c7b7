// jpegTileDecoder: one JPEG tile of the video channel into RGBA, with the size checked before
// anything is allocated for it. Owns one libjpeg-turbo decompressor; one thread at a time (the
// framebuffer calls it under its decode lock).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "openh264/rgba_image.h"

namespace viewerapp {

class jpegTileDecoder {
 public:
  jpegTileDecoder();
  ~jpegTileDecoder();
  jpegTileDecoder(const jpegTileDecoder&) = delete;
  jpegTileDecoder& operator=(const jpegTileDecoder&) = delete;

  // The tile placed at (x, y), or nothing when it does not decode as a JPEG image (libjpeg-turbo
  // warnings about damaged data count as failures) or when its extent (x + width, y + height)
  // reaches beyond limit in either direction; the header is read first, so an oversized tile
  // costs no pixel memory.
  std::optional<openh264::RgbaImage> decode(std::span<const uint8_t> jpeg, int64_t x, int64_t y, int64_t limit);

 private:
  void* handle_;  // tjhandle
};

}  // namespace viewerapp
