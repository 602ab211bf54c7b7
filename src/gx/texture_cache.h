// TextureCache: which images one window holds textures for, and when each texture goes. The GPU
// side (GlRenderer, or a stand-in under the harness) makes, uploads and frees the textures; this
// only keeps the books, so the same rules hold with and without a GPU.
//
// A texture goes at the end of the frame in which its image was destroyed (nobody but the cache
// holds the image any more, so it can never be drawn again: a picture replaced by one of another
// size frees its texture and pixels at once), or after kTextureKeepFrames frames in which it was
// not drawn (an icon that blinks in and out keeps its texture meanwhile).
//
//   TextureCache::Entry& entry = cache.use(image, frame);
//   if (entry.texture == 0) entry.texture = makeTexture();
//   const TextureCache::Upload upload = TextureCache::planUpload(entry, image);
//   if (upload.needed) { send(entry.texture, image, upload.whole ? everything : upload.rects); entry.version = upload.version; }
//   ...
//   for (uint64_t texture : cache.endFrame(frame)) freeTexture(texture);
//
// Thread: the window's UI thread.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gx/image.h"

namespace gx {

class TextureCache {
 public:
  // Frames a texture outlives the last drawing of its image (while the image lives).
  static constexpr uint64_t kTextureKeepFrames = 120;

  struct Entry {
    uint64_t texture = 0;        // the GPU side's handle; 0 until it makes one
    uint64_t version = 0;        // the image version uploaded into it; 0 before the first upload
    uint64_t lastUsedFrame = 0;
    Image image;                 // keeps the pixels while the texture may be drawn
  };

  // What a texture must be sent so that it shows its image's current pixels: nothing while it
  // holds the current version; the whole image for its first upload (which makes its storage) or
  // when the image does not know what changed since the texture's version; else only the
  // rectangles that changed. `version`: what the texture holds after the upload.
  struct Upload {
    bool needed = false;
    bool whole = false;
    std::vector<PixelRect> rects;
    uint64_t version = 0;
  };
  static Upload planUpload(const Entry& entry, const Image& image);

  // The entry of an image drawn in `frame`, made when the image has none.
  Entry& use(const Image& image, uint64_t frame);
  // The entry of an image, null when it has none.
  const Entry* find(const Image& image) const;
  // Ends `frame`: the entries whose texture must go leave the cache; their textures are returned
  // (those that have one) for the GPU side to free.
  std::vector<uint64_t> endFrame(uint64_t frame);
  // Every texture still held (for the GPU side's own destruction).
  std::vector<uint64_t> takeAll();

  size_t size() const { return entries_.size(); }
  // Pixels held in textures: width × height × 4 of every entry that was uploaded.
  int64_t textureBytes() const;

 private:
  std::unordered_map<const void*, Entry> entries_;
};

}  // namespace gx
