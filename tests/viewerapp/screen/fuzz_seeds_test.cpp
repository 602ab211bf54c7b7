// The video payload fuzz targets' seed corpora must keep reaching the decoders: their real JPEG
// tiles and H.264 streams have to paint pictures, or the replay in CI would only exercise the
// length checks. Seeds are length-prefixed payloads (2-byte big-endian length, then the bytes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewerapp/screen/screen.h"

namespace {

std::vector<uint8_t> readSeed(const std::string& target, const std::string& name) {
  const char* root = std::getenv("ZVN_SOURCE_DIR");
  if (root == nullptr) {
    ADD_FAILURE() << "ZVN_SOURCE_DIR is not set (CTest sets it to the source folder)";
    return {};
  }
  std::ifstream in(std::string(root) + "/fuzz/corpus/" + target + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << target << "/" << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays a seed into a framebuffer the way the fuzz target does.
void play(viewerapp::screen& screen, const std::vector<uint8_t>& seed) {
  std::span<const uint8_t> input(seed);
  while (input.size() >= 2) {
    const size_t length = std::min<size_t>((size_t{input[0]} << 8) | input[1], input.size() - 2);
    screen.onFrame(input.subspan(2, length));
    input = input.subspan(2 + length);
  }
}

TEST(FuzzSeedsTest, RealPayloadSeedsPaintPictures) {
  struct Case {
    const char* target;
    const char* seed;
    const char* codec;
    int64_t width, height;
  };
  const Case cases[] = {
      {"screen_payload", "jpeg_tiles", "JPEG", 64, 48},
      {"screen_payload", "jpeg_subsampled_tiles", "JPEG", 70, 40},
      {"screen_payload", "first_tile_makes_the_framebuffer", "JPEG", 164, 114},
      // A tile the JPEG decoder fails on, then a good one: the good one still paints.
      {"screen_payload", "jpeg_claims_65535_wide_then_good", "JPEG", 32, 32},
      {"screen_payload", "jpeg_truncated_then_good", "JPEG", 32, 32},
      {"h264_payload", "h264_stream", "H.264", 64, 48},
      {"h264_payload", "h264_empty_config_whole_frames", "H.264", 64, 48},
      {"h264_payload", "h264_size_change", "H.264", 48, 32},
      {"h264_payload", "h264_parameter_sets_3_7", "H.264", 48, 32},
      // The H.264 picture replaces the tiles' framebuffer; the last tile is drawn into it.
      {"h264_payload", "jpeg_then_h264_then_jpeg", "JPEG", 48, 32},
  };
  for (const Case& c : cases) {
    viewerapp::screen screen;
    play(screen, readSeed(c.target, c.seed));
    EXPECT_EQ(screen.codecName(), c.codec) << c.seed;
    const auto size = screen.size();
    EXPECT_TRUE(size.ok) << c.seed;
    EXPECT_EQ(size.w, c.width) << c.seed;
    EXPECT_EQ(size.h, c.height) << c.seed;
  }
}

}  // namespace
