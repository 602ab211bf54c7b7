// When a window lets its textures go, through frames of the harness with the GPU stand-in that
// follows the same rules as the real renderer: an image destroyed by its owner loses its texture
// with the frame it was last held in (a picture replaced by one of another size holds no memory
// twice); an image that lives on but is not drawn keeps its texture for a while, then loses it.
// And what a texture is sent: only the rectangles a change named, while the image remembers every
// change since the texture's version; the whole image otherwise.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gx/headless.h"
#include "gx/image.h"
#include "gx/texture_cache.h"
#include "print.h"

namespace gx {
namespace {

class TextureCacheTest : public ::testing::Test {
 protected:
  TextureCacheTest() { harness_.core().setRenderer(&gpu_); }
  ~TextureCacheTest() override { harness_.core().setRenderer(nullptr); }

  // One frame drawing each image given.
  void frame(std::initializer_list<const Image*> images) {
    harness_.frame([&](Frame& f) {
      for (const Image* image : images) f.context().ops.drawImage(*image, RectF::ofSize(10, 10));
    });
  }

  Harness harness_{{.size = {100, 100}}};
  CountingRenderer gpu_;
};

TEST_F(TextureCacheTest, AReplacedPictureLosesItsTextureWithTheFrameThatReplacedIt) {
  auto picture = std::make_unique<Image>(Image::make(1024, 768));
  frame({picture.get()});
  EXPECT_EQ(gpu_.textures(), 1u);
  EXPECT_EQ(gpu_.textureBytes(), 1024 * 768 * 4);

  // The owner swaps in a picture of another size before the next frame draws it.
  *picture = Image::make(640, 480);
  frame({picture.get()});
  EXPECT_EQ(gpu_.textures(), 1u) << "the old picture's texture must go at once, not frames later";
  EXPECT_EQ(gpu_.textureBytes(), 640 * 480 * 4);

  // Gone altogether: nothing is drawn, nothing kept.
  picture.reset();
  frame({});
  EXPECT_EQ(gpu_.textures(), 0u);
  EXPECT_EQ(gpu_.uploads, 2);
}

TEST_F(TextureCacheTest, ALivingImageKeepsItsTextureWhileItIsDrawnNowAndThen) {
  const Image icon = Image::make(16, 16);
  frame({&icon});
  for (uint64_t i = 0; i + 1 < TextureCache::kTextureKeepFrames; ++i) frame({});
  EXPECT_EQ(gpu_.textures(), 1u) << "not drawn for a while, but alive: kept";
  frame({&icon});
  EXPECT_EQ(gpu_.uploads, 1) << "drawn again without a new upload";

  for (uint64_t i = 0; i < TextureCache::kTextureKeepFrames; ++i) frame({});
  EXPECT_EQ(gpu_.textures(), 0u) << "not drawn for as long as the keep: freed";
  frame({&icon});
  EXPECT_EQ(gpu_.uploads, 2);
}

// Pixels kept by the test, drawn through an external image.
struct OwnedPixels {
  static constexpr int kW = 64, kH = 32;
  std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>(size_t(kW) * kH * 4, 0);
  void fill(PixelRect r, uint8_t value) {
    for (int y = r.y; y < r.y + r.h; ++y) std::memset(bytes->data() + (size_t(y) * kW + size_t(r.x)) * 4, value, size_t(r.w) * 4);
  }
  uint8_t at(int x, int y) const { return (*bytes)[(size_t(y) * kW + size_t(x)) * 4]; }
};

TEST_F(TextureCacheTest, AChangeThatNamesItsRectanglesSendsOnlyThose) {
  OwnedPixels pixels;
  Image picture = Image::external(OwnedPixels::kW, OwnedPixels::kH, pixels.bytes, pixels.bytes->data());
  frame({&picture});
  EXPECT_TRUE(gpu_.lastUploadWhole) << "a first upload sends everything";
  EXPECT_EQ(gpu_.uploadedBytes, OwnedPixels::kW * OwnedPixels::kH * 4);

  // The tile changes, and so does a pixel outside it that the change does not name: the texture
  // gets the tile and nothing else.
  const PixelRect tile{8, 4, 10, 6};
  pixels.fill(tile, 200);
  pixels.fill({40, 20, 1, 1}, 99);
  const PixelRect named[] = {tile};
  picture.touch(named);
  const int64_t before = gpu_.uploadedBytes;
  frame({&picture});
  EXPECT_FALSE(gpu_.lastUploadWhole);
  EXPECT_EQ(gpu_.lastUploadRects, std::vector<PixelRect>{tile});
  EXPECT_EQ(gpu_.uploadedBytes - before, 10 * 6 * 4);
  const uint8_t* texture = gpu_.texturePixels(picture);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture[(size_t(4) * OwnedPixels::kW + 8) * 4], 200) << "the tile's first pixel";
  EXPECT_EQ(texture[(size_t(9) * OwnedPixels::kW + 17) * 4], 200) << "the tile's last pixel";
  EXPECT_EQ(texture[(size_t(4) * OwnedPixels::kW + 18) * 4], 0) << "right of the tile";
  EXPECT_EQ(texture[(size_t(20) * OwnedPixels::kW + 40) * 4], 0) << "a change nobody named is not sent";
}

TEST_F(TextureCacheTest, WhatATextureIsSentAfterChangesBetweenTwoFrames) {
  using Step = std::function<void(Image&, OwnedPixels&)>;
  const auto touchRects = [](std::vector<PixelRect> rects) {
    return Step([rects](Image& image, OwnedPixels&) { image.touch(rects); });
  };
  const Step touchWhole = [](Image& image, OwnedPixels&) { image.touch(); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool whole;
    std::vector<PixelRect> rects;
  };
  std::vector<Step> tooMany;
  for (size_t i = 0; i <= Image::kRememberedChanges; ++i) tooMany.push_back(touchRects({{int(i), 0, 1, 1}}));
  const Case cases[] = {
      {"two changes: both", {touchRects({{0, 0, 4, 4}}), touchRects({{10, 10, 2, 2}, {20, 0, 1, 1}})}, false,
       {{0, 0, 4, 4}, {10, 10, 2, 2}, {20, 0, 1, 1}}},
      {"a whole change among them", {touchRects({{0, 0, 4, 4}}), touchWhole}, true, {}},
      {"more changes than the image remembers", tooMany, true, {}},
      {"clipped to the image", {touchRects({{60, 30, 10, 10}, {-5, -5, 6, 7}, {70, 0, 4, 4}})}, false,
       {{60, 30, 4, 2}, {0, 0, 1, 2}}},
      {"new pixels elsewhere, one rectangle changed",
       {[](Image& image, OwnedPixels& pixels) {
         auto moved = std::make_shared<std::vector<uint8_t>>(*pixels.bytes);
         pixels.bytes = moved;
         pixels.fill({1, 2, 3, 4}, 77);
         const PixelRect changed[] = {{1, 2, 3, 4}};
         image.repoint(moved, moved->data(), changed);
       }},
       false,
       {{1, 2, 3, 4}}},
      {"new pixels elsewhere, nothing said", {[](Image& image, OwnedPixels& pixels) {
         pixels.bytes = std::make_shared<std::vector<uint8_t>>(*pixels.bytes);
         image.repoint(pixels.bytes, pixels.bytes->data());
       }},
       true,
       {}},
  };
  for (const Case& c : cases) {
    OwnedPixels pixels;
    Image picture = Image::external(OwnedPixels::kW, OwnedPixels::kH, pixels.bytes, pixels.bytes->data());
    frame({&picture});
    for (const Step& step : c.steps) step(picture, pixels);
    const int64_t uploads = gpu_.uploads;
    frame({&picture});
    EXPECT_EQ(gpu_.uploads, uploads + 1) << c.name;
    EXPECT_EQ(gpu_.lastUploadWhole, c.whole) << c.name;
    if (!c.whole) {
      EXPECT_EQ(gpu_.lastUploadRects, c.rects) << c.name;
    }
    // Whatever was sent, the texture now holds the image's pixels.
    const uint8_t* texture = gpu_.texturePixels(picture);
    ASSERT_NE(texture, nullptr) << c.name;
    EXPECT_EQ(std::memcmp(texture, pixels.bytes->data(), pixels.bytes->size()), 0) << c.name;
  }
}

}  // namespace
}  // namespace gx
