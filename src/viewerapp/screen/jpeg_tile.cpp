#include "viewerapp/screen/jpeg_tile.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace viewerapp {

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
  if (jpeg.empty() || jpeg.size() > static_cast<size_t>(ULONG_MAX)) return std::nullopt;
  if (handle_ == nullptr) renew();  // creation failed before: every tile tries again
  if (handle_ == nullptr) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // libjpeg-turbo leaves its decompressor in a failed state after some errors (a header that
  // claims more than 65,500 pixels, data that ends early): every later tile would fail too, so a
  // failure costs the handle and the next tile starts on a fresh one.
  if (tjDecompressHeader3(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                          &subsampling, &colourspace) != 0) {
    renew();
    return std::nullopt;
  }
  if (width <= 0 || height <= 0 || x + width > limit || y + height > limit) return std::nullopt;
  return tileSize{width, height};
}

bool jpegTileDecoder::decodeInto(std::span<const uint8_t> jpeg, tileSize size, uint8_t* out, size_t stride) {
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
