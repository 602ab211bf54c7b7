// The size of a tile from its frame header alone, and a tile whose header reads well but whose
// data does not decode.
#include "viewerapp/screen/jpeg_tile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "videofeed/videofeed.h"

namespace {

using viewerapp::jpegFrameSize;
using viewerapp::tileSize;
using Bytes = std::vector<uint8_t>;

Bytes solidJpeg(int32_t width, int32_t height) {
  auto image = *openh264::RgbaImage::make(width, height);
  for (size_t i = 0; i < image.byteSize(); ++i) image.data()[i] = i % 4 == 3 ? 255 : 120;
  return videofeed::encodeJpeg(image, 90);
}

std::string shown(const std::optional<tileSize>& size) {
  return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "nothing";
}

TEST(JpegTileTest, TheFrameHeaderGivesTheSize) {
  // A frame header of 37 × 21 after the start of image: FF C0/C2, length 11, precision 8,
  // height, width, one component.
  const Bytes sof0 = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x15, 0x00, 0x25, 0x01, 0x01, 0x11, 0x00};
  auto image = [](std::initializer_list<Bytes> parts) {
    Bytes out = {0xFF, 0xD8};
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  Bytes sof2 = sof0;
  sof2[1] = 0xC2;
  const Bytes comment = {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
  const Bytes huffman = {0xFF, 0xC4, 0x00, 0x03, 0x00};
  const Bytes scan = {0xFF, 0xDA, 0x00, 0x02};
  Bytes shortFrame = sof0;
  shortFrame[3] = 0x06;  // a frame header too short to hold the size
  struct Case {
    const char* name;
    Bytes jpeg;
    std::optional<tileSize> want;
  };
  const std::vector<Case> cases = {
      {"an encoded picture", solidJpeg(37, 21), tileSize{37, 21}},
      {"a wide encoded picture", solidJpeg(300, 2), tileSize{300, 2}},
      {"baseline after a comment", image({comment, sof0}), tileSize{37, 21}},
      {"progressive after a Huffman table", image({huffman, sof2}), tileSize{37, 21}},
      {"fill bytes before the marker", image({{0xFF, 0xFF}, sof0}), tileSize{37, 21}},
      {"no start of image", Bytes(sof0.begin(), sof0.end()), std::nullopt},
      {"the scan before any frame header", image({scan, sof0}), std::nullopt},
      {"the end of image first", image({{0xFF, 0xD9}, sof0}), std::nullopt},
      {"a segment running past the end", image({{0xFF, 0xFE, 0x40, 0x00, 1, 2}}), std::nullopt},
      {"a length below two", image({{0xFF, 0xFE, 0x00, 0x01}, sof0}), std::nullopt},
      {"a frame header too short", image({shortFrame}), std::nullopt},
      {"a byte that is no marker", image({{0x12, 0x34}, sof0}), std::nullopt},
      {"empty", Bytes{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(jpegFrameSize(c.jpeg)), shown(c.want)) << c.name;
  }
  // Every cut of a real image before its frame header ends gives nothing and reads nothing past
  // the cut (the sanitizers watch the reads).
  const Bytes whole = image({comment, huffman, sof0});
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(jpegFrameSize(part).has_value()) << "cut at " << cut;
  }
}

TEST(JpegTileTest, AHeaderThatReadsWellWithDataThatDoesNotDecodeFailsAndTheNextTileDecodes) {
  viewerapp::jpegTileDecoder decoder;
  const Bytes good = solidJpeg(16, 8);
  Bytes damaged = good;
  damaged.resize(damaged.size() / 2);  // the frame header is whole, the scan is cut short
  std::vector<uint8_t> out(16 * 8 * 4, 0);
  const auto size = decoder.readHeader(damaged, 0, 0, 16384);
  ASSERT_TRUE(size.has_value()) << "the size is in the part that came";
  EXPECT_FALSE(decoder.decodeInto(damaged, *size, out.data(), 16 * 4));
  // The limit counts the tile's place: at 16380 a 16-wide tile reaches past 16384.
  EXPECT_FALSE(decoder.readHeader(good, 16380, 0, 16384).has_value());
  const auto next = decoder.readHeader(good, 0, 0, 16384);
  ASSERT_TRUE(next.has_value());
  ASSERT_TRUE(decoder.decodeInto(good, *next, out.data(), 16 * 4));
  EXPECT_EQ(out[0], 120);
  EXPECT_EQ(out[3], 255);
}

}  // namespace
