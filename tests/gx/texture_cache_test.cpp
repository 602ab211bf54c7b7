// When a window lets its textures go, through frames of the harness with the GPU stand-in that
// follows the same rules as the real renderer: an image destroyed by its owner loses its texture
// with the frame it was last held in (a picture replaced by one of another size holds no memory
// twice); an image that lives on but is not drawn keeps its texture for a while, then loses it.
#include <gtest/gtest.h>

#include "gx/headless.h"
#include "gx/image.h"
#include "gx/texture_cache.h"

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

}  // namespace
}  // namespace gx
