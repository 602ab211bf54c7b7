// jpegTileDecoder: one JPEG tile of the video channel into RGBA, with the size checked before
// anything is allocated for it. Owns one libjpeg-turbo decompressor, renewed after every tile that
// fails, so one bad tile never spoils the ones after it; one thread at a time (the framebuffer
// calls it under its decode lock).
#pragma once

#include <cstdint>
#include <span>

#include "openh264/rgba_image.h"

namespace viewerapp {

class jpegTileDecoder {
 public:
  jpegTileDecoder();
  ~jpegTileDecoder();
  jpegTileDecoder(const jpegTileDecoder&) = delete;
  jpegTileDecoder& operator=(const jpegTileDecoder&) = delete;

  // The tile placed at (x, y), or null when it does not decode as a JPEG image (libjpeg-turbo
  // warnings about damaged data count as failures) or when its extent (x + width, y + height)
  // reaches beyond limit in either direction; the header is read first, so an oversized tile
  // costs no pixel memory. The picture is the decoder's own, reused for the next tile of the
  // same size, and valid until the next decode. A tile that fails leaves the decoder as good as
  // new for the next one.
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
