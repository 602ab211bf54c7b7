#include "viewerapp/screen/jpeg_tile.h"

#include <turbojpeg.h>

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

const openh264::RgbaImage* jpegTileDecoder::decode(std::span<const uint8_t> jpeg, int64_t x, int64_t y,
                                                   int64_t limit) {
  if (jpeg.empty() || jpeg.size() > static_cast<size_t>(ULONG_MAX)) return nullptr;
  if (handle_ == nullptr) renew();  // creation failed before: every tile tries again
  if (handle_ == nullptr) return nullptr;
  const auto* data = jpeg.data();
  const auto size = static_cast<unsigned long>(jpeg.size());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  // libjpeg-turbo leaves its decompressor in a failed state after some errors (a header that
  // claims more than 65,500 pixels, data that ends early): every later tile would fail too, so a
  // failure costs the handle and the next tile starts on a fresh one.
  if (tjDecompressHeader3(handle_, data, size, &width, &height, &subsampling, &colourspace) != 0) {
    renew();
    return nullptr;
  }
  if (width <= 0 || height <= 0 || x + width > limit || y + height > limit) return nullptr;
  if (tile_.empty() || tile_.width() != width || tile_.height() != height) {
    auto made = openh264::RgbaImage::make(width, height);
    if (!made) return nullptr;
    tile_ = std::move(*made);
  }
  // RGBA output fills alpha with 255, so the tile replaces what lies under it.
  if (tjDecompress2(handle_, data, size, tile_.data(), width, static_cast<int>(tile_.stride()), height, TJPF_RGBA,
                    TJFLAG_STOPONWARNING) != 0) {
    renew();
    return nullptr;
  }
  return &tile_;
}

}  // namespace viewerapp
