/*
 * Keeps one entry per image id and decides what to upload and which textures to free, without
 * touching the GPU itself. The caller stores the texture handle and the uploaded version back into
 * the entry, and later plans and the byte count depend on that version.
 */
#include "gx/texture_cache.h"

namespace gx {

TextureCache::Entry& TextureCache::use(const Image& image, uint64_t frame) {
  Entry& entry = entries_[image.id()];
  if (!entry.image.valid()) entry.image = image;
  entry.lastUsedFrame = frame;
  return entry;
}

const TextureCache::Entry* TextureCache::find(const Image& image) const {
  auto it = entries_.find(image.id());
  return it == entries_.end() ? nullptr : &it->second;
}

TextureCache::Upload TextureCache::planUpload(const Entry& entry, const Image& image) {
  Upload upload;
  // Most images drawn in a frame did not change: that needs no lock.
  if (entry.version != 0 && image.version() == entry.version) {
    upload.version = entry.version;
    return upload;
  }
  // The version and the rectangles come from this one call, so the version recorded after the
  // upload matches the changes sent.
  const Image::Changes changes = image.changesSince(entry.version);
  upload.version = changes.current;
  if (entry.version == changes.current) return upload;
  upload.needed = true;
  if (entry.version == 0 || !changes.rects) {
    upload.whole = true;
    return upload;
  }
  upload.rects = std::move(*changes.rects);
  return upload;
}

std::vector<uint64_t> TextureCache::endFrame(uint64_t frame) {
  std::vector<uint64_t> freed;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& entry = it->second;
    // Only the entry's own copy left: the image is gone everywhere else and is never drawn again.
    const bool destroyed = entry.image.data_.use_count() <= 1;
    // An image last used in frame 10 stays through frame 130 and goes at 131. The subtraction is
    // unsigned, so frame must not be below lastUsedFrame.
    const bool stale = frame - entry.lastUsedFrame > kTextureKeepFrames;
    if (destroyed || stale) {
      if (entry.texture != 0) freed.push_back(entry.texture);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return freed;
}

std::vector<uint64_t> TextureCache::takeAll() {
  std::vector<uint64_t> all;
  for (const auto& [id, entry] : entries_) {
    if (entry.texture != 0) all.push_back(entry.texture);
  }
  // An image used again after this starts with no texture and version 0.
  entries_.clear();
  return all;
}

int64_t TextureCache::textureBytes() const {
  int64_t bytes = 0;
  for (const auto& [id, entry] : entries_) {
    if (entry.version != 0) bytes += int64_t(entry.image.width()) * entry.image.height() * 4;
  }
  return bytes;
}

}  // namespace gx
