/*
 * Drives the qvr_enc functions through their whole life: create, encode I420 planes, change
 * settings between frames, free. Each picture is a generated test pattern converted from RGBA, and
 * the encoded bytes are read from the state's own output buffer. The state has to be created
 * before encoding, and one that was not is refused with an error value. The last test splits the
 * output into units to count the slices.
 */
#include "openh264/encoder.h"

#include <gtest/gtest.h>

#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"

namespace {

TEST(EncoderTest, FirstFrameAndForcedFramesAreKeyFrames) {
  openh264::qvr_enc state{};
  ASSERT_EQ(openh264::qvr_enc_new(&state, 128, 96, 2'000'000, 30, 0, 1), 1);
  // The buffer holds one byte per luma pixel, here 12288, and each encoded frame must fit in it.
  EXPECT_EQ(state.capacity, 128 * 96);
  std::vector<int> keys;
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 2) openh264::qvr_enc_force_idr(&state);
    // A bitrate change must not cause a key frame by itself, so frame 3 is expected to report 0.
    // Only the opening frame and the forced frame 2 report 1.
    if (frame == 3) openh264::qvr_enc_bitrate(&state, 500'000);
    const auto planes = videofeed::rgbaToI420(videofeed::testPattern(128, 96, frame));
    int key = -1;
    const int bytes = openh264::qvr_enc_encode(&state, planes.y.data(), planes.u.data(), planes.v.data(),
                                               planes.lumaStride(), planes.chromaStride(), 128, 96, &key);
    ASSERT_GT(bytes, 0) << "frame " << frame;
    ASSERT_LE(bytes, state.capacity);
    // Annex B: the output starts with a start code.
    EXPECT_EQ(state.out[0], 0);
    EXPECT_EQ(state.out[1], 0);
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<int>{1, 0, 1, 0}));
  // The request is used up by the frame it forces; if it stayed set, frame 3 would be a key frame
  // too.
  EXPECT_EQ(state.forceKeyFrame, 0);
  openh264::qvr_enc_free(&state);
  EXPECT_EQ(state.encoder, nullptr);
  EXPECT_EQ(state.out, nullptr);
  openh264::qvr_enc_free(&state);  // a second free finds nothing to release
}

TEST(EncoderTest, RefusesBadArgumentsAndAFreedEncoder) {
  struct Case {
    const char* name;
    int32_t width, height, bitrate, frameRate, intraPeriod, threads;
  };
  const Case cases[] = {
      {"zero width", 0, 96, 1'000'000, 30, 0, 1},
      {"too high", 128, 16385, 1'000'000, 30, 0, 1},
      {"no bitrate", 128, 96, 0, 30, 0, 1},
      {"no threads", 128, 96, 1'000'000, 30, 0, 0},
  };
  for (const Case& c : cases) {
    openh264::qvr_enc state{};
    EXPECT_EQ(openh264::qvr_enc_new(&state, c.width, c.height, c.bitrate, c.frameRate, c.intraPeriod, c.threads), 0)
        << c.name;
    EXPECT_EQ(state.encoder, nullptr) << c.name;
  }
  openh264::qvr_enc freed{};
  int key = 7;
  // With no encoder in the state the call returns -1 and leaves the key flag as it was, which the
  // starting value 7 makes visible.
  EXPECT_EQ(openh264::qvr_enc_encode(&freed, nullptr, nullptr, nullptr, 0, 0, 0, 0, &key), -1);
  EXPECT_EQ(key, 7);
}

TEST(EncoderTest, SeveralThreadsUseFixedSliceCount) {
  videofeed::H264Feed single(256, 144);
  ASSERT_TRUE(single.ok());
  openh264::qvr_enc state{};
  ASSERT_EQ(openh264::qvr_enc_new(&state, 256, 144, 4'000'000, 30, 60, 2), 1);
  const auto planes = videofeed::rgbaToI420(videofeed::testPattern(256, 144, 0));
  int key = 0;
  const int bytes = openh264::qvr_enc_encode(&state, planes.y.data(), planes.u.data(), planes.v.data(),
                                             planes.lumaStride(), planes.chromaStride(), 256, 144, &key);
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(key, 1);
  // Two slices: two coded-slice units of type 5 (IDR).
  int idrSlices = 0;
  // Only the bytes the encoder reported are split, because the rest of the buffer is not part of
  // this frame.
  for (auto unit : videofeed::splitAnnexB(std::span<const uint8_t>(state.out, static_cast<size_t>(bytes))))
    if (videofeed::nalType(unit) == 5) ++idrSlices;
  EXPECT_EQ(idrSlices, 2);
  openh264::qvr_enc_free(&state);
}

}  // namespace
