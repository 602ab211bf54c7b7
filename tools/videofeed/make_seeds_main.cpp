// zvn-video-seeds <fuzz/corpus>: writes the seed corpora of the video payload fuzz targets —
// real JPEG tiles and H.264 streams of the test pattern, and the edge cases of the payload
// rules — as files of length-prefixed payloads (2-byte big-endian length, then the payload):
// JPEG tiles and sizes into screen_payload/, H.264 streams into h264_payload/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "videofeed/h264_feed.h"
#include "videofeed/renumber.h"
#include "videofeed/videofeed.h"

namespace {

using videofeed::Bytes;

void write(const std::string& folder, const std::string& name, const std::vector<Bytes>& payloads) {
  Bytes file;
  for (const Bytes& payload : payloads) {
    const size_t length = std::min<size_t>(payload.size(), 0xFFFF);
    file.push_back(static_cast<uint8_t>(length >> 8));
    file.push_back(static_cast<uint8_t>(length));
    file.insert(file.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
  }
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

Bytes truncated(Bytes bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

// An 8 × 8 JPEG whose frame header claims width × height.
Bytes claimingJpeg(uint16_t width, uint16_t height) {
  Bytes jpeg = videofeed::encodeJpeg(videofeed::testPattern(8, 8, 0), 90);
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fuzz corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/screen_payload";
  const std::string h264Folder = std::string(argv[1]) + "/h264_payload";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::create_directories(h264Folder, ec);
  const auto pattern = videofeed::testPattern(64, 48, 0);

  std::vector<Bytes> tiles{videofeed::sizePayload(64, 48)};
  for (auto& tile : videofeed::jpegTilePayloads(pattern, 32, 90)) tiles.push_back(tile);
  write(folder, "jpeg_tiles", tiles);
  write(folder, "first_tile_makes_the_framebuffer",
        {videofeed::tilePayload(100, 50, videofeed::encodeJpeg(videofeed::testPattern(64, 64, 1), 80)),
         videofeed::tilePayload(150, 100, videofeed::encodeJpeg(videofeed::testPattern(32, 32, 2), 80))});
  write(folder, "jpeg_damaged",
        {videofeed::sizePayload(64, 48), truncated(tiles[1], tiles[1].size() / 2), truncated(tiles[2], 9),
         truncated(tiles[3], 8)});
  write(folder, "jpeg_claims_huge",
        {videofeed::tilePayload(0, 0, claimingJpeg(16384, 16384)), videofeed::tilePayload(1, 0, claimingJpeg(16384, 8)),
         videofeed::tilePayload(0, 0, claimingJpeg(65535, 65535))});
  write(folder, "sizes",
        {videofeed::sizePayload(0, 10), videofeed::sizePayload(16385, 1), Bytes{1, 0, 10, 0},
         videofeed::sizePayload(16384, 16384), videofeed::sizePayload(640, 480), videofeed::sizePayload(640, 480)});

  videofeed::H264Feed feed(64, 48);
  std::vector<Bytes> stream;
  std::vector<Bytes> whole;
  for (int frame = 0; frame < 3; ++frame) {
    auto encoded = feed.encode(videofeed::testPattern(64, 48, frame));
    if (!encoded) continue;
    if (encoded->keyFrame) stream.push_back(videofeed::configPayload(64, 48, encoded->parameterSets));
    stream.push_back(videofeed::framePayload(encoded->keyFrame, encoded->accessUnit));
    whole.push_back(videofeed::framePayload(encoded->keyFrame, encoded->whole));
  }
  write(h264Folder, "h264_stream", stream);
  whole.insert(whole.begin(), videofeed::configPayload(64, 48, {}));
  write(h264Folder, "h264_empty_config_whole_frames", whole);
  std::vector<Bytes> broken{stream.empty() ? Bytes{2, 0, 0, 64, 0, 48} : stream[0]};
  if (stream.size() > 1) broken.push_back(truncated(stream[1], stream[1].size() / 3));
  broken.push_back(videofeed::framePayload(false, {}));
  broken.push_back(Bytes{3});
  write(h264Folder, "h264_damaged", broken);
  if (!stream.empty()) write(h264Folder, "h264_frame_before_config", {stream.back(), stream.front(), stream.back()});
  // 4:2:0 tiles take the decoder's upsampling path; an odd-sized tile at the edge too.
  std::vector<Bytes> subsampled{videofeed::sizePayload(70, 40)};
  const auto small = videofeed::testPattern(70, 40, 1);
  for (auto& tile : videofeed::jpegTilePayloads(small, 32, 75, videofeed::Sampling::half420)) subsampled.push_back(tile);
  write(folder, "jpeg_subsampled_tiles", subsampled);

  // A stream that changes size: a second configuration with new parameter sets keeps the
  // decoder, whose pictures then come back at the new size.
  std::vector<Bytes> resized;
  for (const auto& [width, height] : {std::pair<int32_t, int32_t>{64, 48}, {48, 32}}) {
    videofeed::H264Feed sized(width, height);
    for (int frame = 0; frame < 2; ++frame) {
      auto encoded = sized.encode(videofeed::testPattern(width, height, frame));
      if (!encoded) continue;
      if (encoded->keyFrame) {
        resized.push_back(videofeed::configPayload(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                                   encoded->parameterSets));
      }
      resized.push_back(videofeed::framePayload(encoded->keyFrame, encoded->accessUnit));
    }
  }
  write(h264Folder, "h264_size_change", resized);

  // Codecs taking turns on one framebuffer: JPEG tiles, an H.264 stream of another size, then
  // a tile drawn into the H.264 picture.
  std::vector<Bytes> mixed(tiles.begin(), tiles.begin() + std::min<std::ptrdiff_t>(3, std::ssize(tiles)));
  mixed.insert(mixed.end(), resized.end() - std::min<std::ptrdiff_t>(3, std::ssize(resized)), resized.end());
  mixed.push_back(videofeed::tilePayload(8, 8, videofeed::encodeJpeg(videofeed::testPattern(16, 16, 3), 90)));
  write(h264Folder, "jpeg_then_h264_then_jpeg", mixed);

  // A 48 × 32 stream under SPS 3 and PPS 7, then its frames after a configuration without
  // parameter sets: in a decoder that still held PPS 7 from the first they would decode as
  // 48 × 32; the fuzz target's rewind must have redefined it.
  std::vector<Bytes> renumbered;
  std::vector<Bytes> framesAlone{videofeed::configPayload(48, 32, {})};
  {
    videofeed::H264Feed sized(48, 32);
    for (int frame = 0; frame < 2; ++frame) {
      auto encoded = sized.encode(videofeed::testPattern(48, 32, frame));
      if (!encoded) continue;
      const auto sets = videofeed::renumberStream(encoded->parameterSets, 3, 7);
      const auto unit = videofeed::renumberStream(encoded->accessUnit, 3, 7);
      if (!sets || !unit) continue;
      if (encoded->keyFrame) renumbered.push_back(videofeed::configPayload(48, 32, *sets));
      renumbered.push_back(videofeed::framePayload(encoded->keyFrame, *unit));
      framesAlone.push_back(videofeed::framePayload(encoded->keyFrame, *unit));
    }
  }
  write(h264Folder, "h264_parameter_sets_3_7", renumbered);
  write(h264Folder, "h264_parameter_sets_3_7_missing", framesAlone);

  const std::vector<Bytes> garbage{Bytes{}, Bytes{9, 9, 9}, Bytes{0xFF}, Bytes(300, 0x03), Bytes(50, 0x02)};
  write(folder, "garbage", garbage);
  write(h264Folder, "garbage", garbage);
  return 0;
}
