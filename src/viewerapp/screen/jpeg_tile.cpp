#include "viewerapp/screen/jpeg_tile.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace viewerapp {

std::optional<tileSize> jpegFrameSize(std::span<const uint8_t> jpeg) {
  // Start of image, then marker segments (0xFF, the marker, a 16-bit big-endian length that counts
  // itself) up to the frame header. Fill bytes 0xFF may stand before a marker; the markers without
  // a length (restarts, TEM) do not come before a frame header in a valid image.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at < jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    while (at < jpeg.size() && jpeg[at] == 0xFF) ++at;
    if (at + 3 > jpeg.size()) return std::nullopt;
    const uint8_t marker = jpeg[at];
    const size_t length = size_t(jpeg[at + 1]) << 8 | jpeg[at + 2];
    if (length < 2 || at + 1 + length > jpeg.size()) return std::nullopt;
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC): precision, height, width.
    const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      if (length < 7) return std::nullopt;
      const int32_t height = int32_t(jpeg[at + 4]) << 8 | jpeg[at + 5];
      const int32_t width = int32_t(jpeg[at + 6]) << 8 | jpeg[at + 7];
      return tileSize{width, height};
    }
    // The scan, the end or anything else before a frame header: no picture size to be had.
    if (marker == 0xDA || marker == 0xD9 || marker < 0xC0) return std::nullopt;
    at += 1 + length;
  }
  return std::nullopt;
}

jpegTileDecoder::jpegTileDecoder() : handle_(tjInitDecompress()) {}

jpegTileDecoder::~jpegTileDecoder() {
  if (handle_ != nullptr) tjDestroy(handle_);
}

void jpegTileDecoder::renew() {
  if (handle_ != nullptr) tjDestroy(handle_);
  handle_ = tjInitDecompress();
}

std::optional<tileSize> jpegTileDecoder::readHeader(std::span<const uint8_t> jpeg, int64_t x, int64_t y,
                                                    int64_t limit) {
  // The frame header's size alone: libjpeg-turbo reads the whole header again when it decodes, and
  // a second full read of it was the largest part of a small tile's time that was ours. Whatever
  // the rest of the header holds, decodeInto never writes past the size read here.
  const auto size = jpegFrameSize(jpeg);
  if (!size || size->width <= 0 || size->height <= 0 || x + size->width > limit || y + size->height > limit) {
    return std::nullopt;
  }
  return size;
}

bool jpegTileDecoder::decodeInto(std::span<const uint8_t> jpeg, tileSize size, uint8_t* out, size_t stride) {
  if (handle_ == nullptr) renew();  // creation failed before: every tile tries again
  if (handle_ == nullptr || jpeg.empty() || jpeg.size() > static_cast<size_t>(ULONG_MAX) || size.width <= 0 ||
      size.height <= 0 || stride < static_cast<size_t>(size.width) * 4 || stride > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  // Asked for exactly the header's size: libjpeg-turbo would scale a larger image down to it, so
  // no row and no byte past `size` is ever written. RGBA output fills alpha with 255, so the tile
  // replaces what lies under it.
  if (tjDecompress2(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out, size.width,
                    static_cast<int>(stride), size.height, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0) {
    renew();
    return false;
  }
  return true;
}

std::optional<tilePixels> jpegTileDecoder::decode(std::span<const uint8_t> jpeg, int64_t x, int64_t y,
                                                  int64_t limit) {
  const auto size = readHeader(jpeg, x, y, limit);
  if (!size) return std::nullopt;
  if (tile_.empty() || tile_.width() < size->width || tile_.height() < size->height) {
    const int32_t width = std::max(size->width, tile_.width()), height = std::max(size->height, tile_.height());
    tile_ = openh264::RgbaImage();  // the old scratch goes before the larger one comes
    auto made = openh264::RgbaImage::make(width, height);
    if (!made) return std::nullopt;
    tile_ = std::move(*made);
  }
  if (!decodeInto(jpeg, *size, tile_.data(), tile_.stride())) return std::nullopt;
  return tilePixels{tile_.data(), tile_.stride(), size->width, size->height};
}

}  // namespace viewerapp
