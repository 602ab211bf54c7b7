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
// A change may say which pixels it touched (touch or repoint with rectangles): the image
// remembers its last kRememberedChanges changes, and a window whose texture is at most that many
// versions behind uploads only those rectangles; any other change uploads the whole image.
//
//   picture.touch(std::span<const gx::PixelRect>(changed));   // a 64 × 64 tile: 16 KiB to the GPU
//
// Thread: update() may be called from any thread (the pixels have their own lock); drawing
// happens on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace gx {

// A rectangle of an image's pixels: its top-left pixel (x, y) and its size, w × h pixels.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

class Image {
 public:
  // Largest side accepted; bigger requests give an empty image rather than a huge allocation.
  static constexpr int kMaxSide = 16384;
  // Changes an image remembers, and the rectangles of one change beyond which it counts as whole.
  static constexpr size_t kRememberedChanges = 4;
  static constexpr size_t kMaxChangeRects = 64;

  Image() = default;
  // A transparent image of w × h pixels (an empty image when a side is not in 1..kMaxSide).
  static Image make(int w, int h);

  // An image over pixels that `owner` keeps alive (w * h * 4 bytes, tightly packed), so a picture
  // decoded elsewhere is drawn without another copy. Whoever rewrites those pixels does so on the
  // UI thread between frames and then calls touch() or repoint(); update() leaves such an image
  // alone.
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
  // The same, for a change that touched only the pixels inside `changed` (clipped to the image;
  // none: nothing to upload).
  void touch(std::span<const PixelRect> changed);
  // An external image's pixels now lie at `pixels`, kept alive by `owner` (the same size); they
  // differ from the previous pixels everywhere, or only inside `changed`. The old owner is let go.
  // UI thread, between frames, as for touch. Nothing happens to an image that is not external.
  void repoint(std::shared_ptr<const void> owner, const uint8_t* pixels);
  void repoint(std::shared_ptr<const void> owner, const uint8_t* pixels, std::span<const PixelRect> changed);

  // What changed after `version`, up to `current` (read together): the rectangles, or nullopt
  // when that is not known (a whole change, or more changes ago than the image remembers).
  struct Changes {
    uint64_t current = 0;
    std::optional<std::vector<PixelRect>> rects;
  };
  Changes changesSince(uint64_t version) const;
  // Runs fn with the pixels (stride = width * 4) under the image's lock and bumps the version.
  void update(const std::function<void(std::span<uint8_t> rgba, int stride)>& fn);
  // Runs fn with a read-only view under the image's lock.
  void read(const std::function<void(std::span<const uint8_t> rgba, int stride)>& fn) const;

 private:
  // One change: the version it made, and its rectangles unless it was whole.
  struct Change {
    uint64_t version = 0;
    bool whole = true;
    std::vector<PixelRect> rects;
  };
  struct Data {
    int w = 0, h = 0;
    std::atomic<uint64_t> version{1};  // moved only under mu, read anywhere
    mutable std::mutex mu;
    std::vector<uint8_t> pixels;  // guarded by mu
    std::shared_ptr<const void> owner;  // external pixels: their keeper; guarded by mu
    const uint8_t* external = nullptr;  // guarded by mu; set for the life of an external image
    std::deque<Change> changes;         // guarded by mu; the last kRememberedChanges, oldest first
  };
  // Records a change and bumps the version; under data_->mu.
  void noteChangeLocked(bool whole, std::span<const PixelRect> rects);
  std::shared_ptr<Data> data_;
  friend class TextureCache;
  friend class ImageAccess;
};

}  // namespace gx
