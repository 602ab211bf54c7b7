/*
 * Pixels sit in one store shared by all copies of a handle, next to a short log of recent changes.
 * Each change takes the store's lock, alters the pixels or their pointer where it has to, and ends
 * in noteChangeLocked, which logs it and moves the version. changesSince reads that log under the
 * same lock, so the version and rectangles it returns belong together. A handle without a store
 * ignores changes and never runs a callback.
 */
#include "gx/image.h"

#include <algorithm>
#include <cstring>

namespace gx {

Image Image::make(int w, int h) {
  Image image;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return image;
  image.data_ = std::make_shared<Data>();
  image.data_->w = w;
  image.data_->h = h;
  image.data_->pixels.assign(size_t(w) * size_t(h) * 4, 0);
  return image;
}

Image Image::external(int w, int h, std::shared_ptr<const void> owner, const uint8_t* pixels) {
  Image image;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || owner == nullptr || pixels == nullptr) return image;
  image.data_ = std::make_shared<Data>();
  image.data_->w = w;
  image.data_->h = h;
  image.data_->owner = std::move(owner);
  image.data_->external = pixels;
  return image;
}

void Image::noteChangeLocked(bool whole, std::span<const PixelRect> rects) {
  Change change;
  change.version = data_->version.load() + 1;
  // An empty list is not a whole change: the version still moves, but there is nothing to upload
  // for it.
  change.whole = whole || rects.size() > kMaxChangeRects;
  if (!change.whole) {
    for (const PixelRect& r : rects) {
      // Clipped to the image, so that no upload ever reaches past it.
      const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
      // The sum is taken in 64 bits because x + w may overflow an int. In an image 100 wide, x =
      // -10 with w = 30 becomes x0 = 0, x1 = 20.
      const int x1 = int(std::min<int64_t>(int64_t(r.x) + r.w, data_->w));
      const int y1 = int(std::min<int64_t>(int64_t(r.y) + r.h, data_->h));
      if (x1 > x0 && y1 > y0) change.rects.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  }
  data_->changes.push_back(std::move(change));
  while (data_->changes.size() > kRememberedChanges) data_->changes.pop_front();
  data_->version.fetch_add(1);
}

void Image::touch() {
  if (!data_) return;
  std::lock_guard lock(data_->mu);
  noteChangeLocked(true, {});
}

void Image::touch(std::span<const PixelRect> changed) {
  if (!data_) return;
  std::lock_guard lock(data_->mu);
  noteChangeLocked(false, changed);
}

void Image::repoint(std::shared_ptr<const void> owner, const uint8_t* pixels) {
  if (!data_ || owner == nullptr || pixels == nullptr) return;
  std::lock_guard lock(data_->mu);
  // Only external() sets this pointer, so null means the image owns its pixels.
  if (data_->external == nullptr) return;
  data_->owner = std::move(owner);
  data_->external = pixels;
  noteChangeLocked(true, {});
}

void Image::repoint(std::shared_ptr<const void> owner, const uint8_t* pixels, std::span<const PixelRect> changed) {
  if (!data_ || owner == nullptr || pixels == nullptr) return;
  std::lock_guard lock(data_->mu);
  if (data_->external == nullptr) return;
  data_->owner = std::move(owner);
  data_->external = pixels;
  noteChangeLocked(false, changed);
}

Image::Changes Image::changesSince(uint64_t version) const {
  Changes out;
  if (!data_) return out;
  std::lock_guard lock(data_->mu);
  out.current = data_->version.load();
  if (version == out.current) {
    out.rects.emplace();
    return out;
  }
  // Every change after `version` must still be remembered, and none of them whole.
  const auto& changes = data_->changes;
  // With versions 4 to 7 logged, a caller at 3 can be served, but one at 2 has missed change 3 and
  // gets nullopt. Version 0 always ends here, as the first logged change is 2.
  if (version > out.current || changes.empty() || changes.front().version > version + 1) return out;
  std::vector<PixelRect> rects;
  for (const Change& change : changes) {
    if (change.version <= version) continue;
    if (change.whole) return out;
    rects.insert(rects.end(), change.rects.begin(), change.rects.end());
  }
  out.rects = std::move(rects);
  return out;
}

void Image::update(const std::function<void(std::span<uint8_t>, int)>& fn) {
  if (!data_) return;
  std::lock_guard lock(data_->mu);
  if (data_->external != nullptr) return;
  // The lock is held while fn runs, so fn must not call this image's other locking methods, such
  // as read or touch.
  fn(data_->pixels, data_->w * 4);
  noteChangeLocked(true, {});
}

void Image::read(const std::function<void(std::span<const uint8_t>, int)>& fn) const {
  if (!data_) return;
  std::lock_guard lock(data_->mu);
  if (data_->external != nullptr) {
    fn(std::span<const uint8_t>(data_->external, size_t(data_->w) * size_t(data_->h) * 4), data_->w * 4);
    return;
  }
  fn(data_->pixels, data_->w * 4);
}

}  // namespace gx
