// openh264::RgbaImage: an RGBA picture of 8 bits per channel in the order R, G, B, A, 4 bytes per
// pixel, rows of 4 × width bytes, origin at the top left. The decoder hands one out and the
// framebuffer keeps its buffers in this form. Move-only; not shared between threads by itself.
// Large pictures live in pages of their own (base::PageBuffer): freeing one gives its memory back
// to the system at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/page_buffer.h"

namespace openh264 {

class RgbaImage {
 public:
  RgbaImage() = default;

  // A picture of width × height pixels with every byte 0, or nothing when a side is not above 0
  // or memory runs out. Pages that are never written stay untouched; callers cap the size before
  // they ask.
  static std::optional<RgbaImage> make(int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t stride() const { return static_cast<size_t>(width_) * 4; }
  size_t byteSize() const { return stride() * static_cast<size_t>(height_); }
  bool empty() const { return pixels_.empty(); }
  bool sameSize(const RgbaImage& other) const { return width_ == other.width_ && height_ == other.height_; }

  uint8_t* data() { return pixels_.data(); }
  const uint8_t* data() const { return pixels_.data(); }
  uint8_t* row(int32_t y) { return pixels_.data() + stride() * static_cast<size_t>(y); }
  const uint8_t* row(int32_t y) const { return pixels_.data() + stride() * static_cast<size_t>(y); }

 private:
  base::PageBuffer pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

inline std::optional<RgbaImage> RgbaImage::make(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  RgbaImage image;
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  auto pixels = base::PageBuffer::zeroed(bytes);
  if (!pixels) return std::nullopt;
  image.pixels_ = std::move(*pixels);
  image.width_ = width;
  image.height_ = height;
  return image;
}

}  // namespace openh264
