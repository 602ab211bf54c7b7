// Images that widgets draw: RGBA pixels in memory, uploaded to a texture by each window that
// draws them.
//
// An Image is a shared handle; copies refer to the same pixels. Changing the pixels bumps the
// version, and every window re-uploads at its next draw. A window keeps one texture per image it
// drew lately and frees it a few frames after the image was last drawn or destroyed, so images
// never outlive the windows and windows never free each other's textures.
//
//   gx::Image picture = gx::Image::make(1920, 1080);
//   picture.update([&](std::span<uint8_t> rgba, int stride) { ...copy a frame in... });
//   ctx.ops.drawImage(picture, gx::RectF::ofSize(w, h));
//
// Thread: update() may be called from any thread (the pixels have their own lock); drawing
// happens on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace gx {

class Image {
 public:
  // Largest side accepted; bigger requests give an empty image rather than a huge allocation.
  static constexpr int kMaxSide = 16384;

  Image() = default;
  // A transparent image of w × h pixels (an empty image when a side is not in 1..kMaxSide).
  static Image make(int w, int h);
  // An image holding a copy of tightly packed RGBA pixels (w * h * 4 bytes).
  static Image fromRGBA(int w, int h, std::span<const uint8_t> rgba);

  // An image over pixels that `owner` keeps alive (w * h * 4 bytes, tightly packed), so a picture
  // decoded elsewhere is drawn without another copy. Whoever rewrites those pixels does so on the
  // UI thread between frames and then calls touch(); update() leaves such an image alone.
  static Image external(int w, int h, std::shared_ptr<const void> owner, const uint8_t* pixels);

  bool valid() const { return data_ != nullptr; }
  int width() const { return data_ ? data_->w : 0; }
  int height() const { return data_ ? data_->h : 0; }
  // Bumped by every update(); windows compare it with what they uploaded.
  uint64_t version() const { return data_ ? data_->version.load() : 0; }
  // Identity of the pixel store (same for every copy of this handle).
  const void* id() const { return data_.get(); }

  // Bumps the version: the pixels changed and windows upload them again.
  void touch();
  // Runs fn with the pixels (stride = width * 4) under the image's lock and bumps the version.
  void update(const std::function<void(std::span<uint8_t> rgba, int stride)>& fn);
  // Runs fn with a read-only view under the image's lock.
  void read(const std::function<void(std::span<const uint8_t> rgba, int stride)>& fn) const;

 private:
  struct Data {
    int w = 0, h = 0;
    std::atomic<uint64_t> version{1};
    mutable std::mutex mu;
    std::vector<uint8_t> pixels;  // guarded by mu
    std::shared_ptr<const void> owner;  // external pixels: their keeper
    const uint8_t* external = nullptr;
  };
  std::shared_ptr<Data> data_;
  friend class TextureCache;
  friend class ImageAccess;
};

}  // namespace gx
