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

Image Image::fromRGBA(int w, int h, std::span<const uint8_t> rgba) {
  Image image = make(w, h);
  if (!image.valid() || rgba.size() < size_t(w) * size_t(h) * 4) return Image();
  std::memcpy(image.data_->pixels.data(), rgba.data(), image.data_->pixels.size());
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

void Image::touch() {
  if (data_) data_->version.fetch_add(1);
}

void Image::update(const std::function<void(std::span<uint8_t>, int)>& fn) {
  if (!data_ || data_->external != nullptr) return;
  {
    std::lock_guard lock(data_->mu);
    fn(data_->pixels, data_->w * 4);
  }
  data_->version.fetch_add(1);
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
