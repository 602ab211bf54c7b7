/*
 * Pins down how parseVideoPayload reads a payload: the first byte selects the type, the whole
 * header of that type must be present, and what follows it is handed on as a view. A refused
 * payload gives an empty result, an accepted one a variant holding the matching struct.
 */
#include "viewerapp/screen/video_payload.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using viewerapp::parseVideoPayload;

TEST(VideoPayloadTest, HeaderLengthRules) {
  struct Case {
    uint8_t type;
    size_t header;
  };
  // 9 bytes for a tile, 5 for a size, 6 for a configuration, 2 for a frame.
  for (const Case c : {Case{0, 9}, Case{1, 5}, Case{2, 6}, Case{3, 2}}) {
    // All fields are zero and nothing follows the header, and that still parses; refusing a size
    // of zero is left to the screen.
    std::vector<uint8_t> payload(c.header, 0);
    payload[0] = c.type;
    EXPECT_TRUE(parseVideoPayload(payload)) << "type " << int(c.type) << " with its whole header";
    payload.pop_back();
    EXPECT_FALSE(parseVideoPayload(payload)) << "type " << int(c.type) << " one byte short";
  }
  EXPECT_FALSE(parseVideoPayload({}));
  for (uint8_t type : {4, 7, 255}) {
    // 32 bytes are longer than the longest header, 9, so only the type can be the reason for
    // refusal.
    const std::vector<uint8_t> payload(32, type);
    EXPECT_FALSE(parseVideoPayload(payload)) << "type " << int(type);
  }
}

TEST(VideoPayloadTest, FieldsAreBigEndianAndPointIntoThePayload) {
  const std::vector<uint8_t> tile{0, 0x01, 0x02, 0x03, 0x04, 9, 9, 9, 9, 0xFF, 0xD8};
  auto parsed = parseVideoPayload(tile);
  ASSERT_TRUE(parsed);
  const auto& t = std::get<viewerapp::jpegTilePayload>(*parsed);
  EXPECT_EQ(t.x, 0x0102);
  EXPECT_EQ(t.y, 0x0304);
  ASSERT_EQ(t.jpeg.size(), 2u);
  // The JPEG data is not copied, so the payload must outlive the parsed result.
  EXPECT_EQ(t.jpeg.data(), tile.data() + 9);

  const std::vector<uint8_t> size{1, 0x07, 0x80, 0x04, 0x38, 0xEE};  // the trailing byte is not read
  const auto s = std::get<viewerapp::sizePayload>(*parseVideoPayload(size));
  // 0x07 × 256 + 0x80 = 1792 + 128 = 1920, and 0x04 × 256 + 0x38 = 1080.
  EXPECT_EQ(s.width, 1920);
  EXPECT_EQ(s.height, 1080);

  const std::vector<uint8_t> config{2, 0xAA, 0x05, 0x00, 0x02, 0xD0, 0, 0, 0, 1, 0x67};
  const auto c = std::get<viewerapp::h264ConfigPayload>(*parseVideoPayload(config));
  // Byte 1 is skipped, so the width starts at byte 2, and the configuration is the 11 - 6 = 5
  // bytes after the header.
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 720);
  EXPECT_EQ(c.config.size(), 5u);

  const std::vector<uint8_t> frame{3, 0xFF, 0, 0, 1};
  const auto f = std::get<viewerapp::h264FramePayload>(*parseVideoPayload(frame));
  EXPECT_TRUE(f.keyFrame);  // bit 0; the other bits are not read
  EXPECT_EQ(f.accessUnit.size(), 3u);
  const std::vector<uint8_t> delta{3, 0xFE};
  EXPECT_FALSE(std::get<viewerapp::h264FramePayload>(*parseVideoPayload(delta)).keyFrame);

  EXPECT_TRUE(viewerapp::carriesPicture(tile));
  EXPECT_TRUE(viewerapp::carriesPicture(frame));
  EXPECT_FALSE(viewerapp::carriesPicture(size));
  EXPECT_FALSE(viewerapp::carriesPicture(config));
  EXPECT_FALSE(viewerapp::carriesPicture({}));
}

}  // namespace
