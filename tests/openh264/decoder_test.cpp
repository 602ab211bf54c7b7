#include "openh264/decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"

namespace {

using videofeed::Bytes;

struct Difference {
  int maximum = 0;
  double mean = 0;
  double withinTolerance = 0;  // share of channel values within kTolerance of the source
};

constexpr int kTolerance = 12;

Difference compare(const openh264::RgbaImage& a, const openh264::RgbaImage& b) {
  Difference d;
  long long sum = 0, within = 0;
  for (int32_t y = 0; y < a.height(); ++y) {
    for (size_t i = 0; i < a.stride(); ++i) {
      const int delta = std::abs(int(a.row(y)[i]) - int(b.row(y)[i]));
      d.maximum = std::max(d.maximum, delta);
      sum += delta;
      if (delta <= kTolerance) ++within;
    }
  }
  d.mean = static_cast<double>(sum) / static_cast<double>(a.byteSize());
  d.withinTolerance = static_cast<double>(within) / static_cast<double>(a.byteSize());
  return d;
}

Bytes keyFrameUnit(const videofeed::EncodedFrame& frame) {
  Bytes unit = frame.parameterSets;
  unit.insert(unit.end(), frame.accessUnit.begin(), frame.accessUnit.end());
  return unit;
}

std::unique_ptr<openh264::Decoder> newDecoder() {
  auto decoder = openh264::NewDecoder();
  EXPECT_TRUE(decoder) << decoder.error().text();
  return decoder ? std::move(*decoder) : nullptr;
}

TEST(DecoderTest, FramesFromTheEncoderDecodeCloseToTheSource) {
  // Odd-sized (but even, as H.264 needs whole chroma samples) and not a multiple of 16.
  constexpr int32_t kWidth = 330, kHeight = 186;
  videofeed::H264Feed feed(kWidth, kHeight);
  ASSERT_TRUE(feed.ok());
  auto decoder = newDecoder();
  ASSERT_TRUE(decoder);

  const openh264::RgbaImage* previous = nullptr;
  int pictures = 0;
  for (int frameIndex = 0; frameIndex < 6; ++frameIndex) {
    const auto source = videofeed::testPattern(kWidth, kHeight, frameIndex);
    auto frame = feed.encode(source);
    ASSERT_TRUE(frame) << "frame " << frameIndex;
    EXPECT_EQ(frame->keyFrame, frameIndex == 0);
    const Bytes unit = frame->keyFrame ? keyFrameUnit(*frame) : frame->accessUnit;
    auto picture = decoder->Decode(unit);
    ASSERT_TRUE(picture) << picture.error().text();
    ASSERT_NE(*picture, nullptr) << "no picture for frame " << frameIndex;
    ASSERT_EQ((*picture)->width(), kWidth);
    ASSERT_EQ((*picture)->height(), kHeight);
    const Difference d = compare(**picture, source);
    // Lossy: nearly every value stays within a few steps; a few pixels at block edges that
    // changed in this frame may stray further.
    EXPECT_LE(d.mean, 2.0) << "frame " << frameIndex;
    EXPECT_GE(d.withinTolerance, 0.995) << "frame " << frameIndex;
    EXPECT_LE(d.maximum, 64) << "frame " << frameIndex;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ((*picture)->row(y)[4 * x + 3], 255);
      }
    }
    if (previous != nullptr) {
      EXPECT_EQ(*picture, previous) << "the same size reuses the same image";
    }
    previous = *picture;
    ++pictures;
  }
  EXPECT_EQ(pictures, 6);
}

TEST(DecoderTest, EmptyInputParameterSetsAloneAndClose) {
  videofeed::H264Feed feed(64, 48);
  ASSERT_TRUE(feed.ok());
  auto frame = feed.encode(videofeed::testPattern(64, 48, 0));
  ASSERT_TRUE(frame && frame->keyFrame);
  ASSERT_FALSE(frame->parameterSets.empty());
  auto decoder = newDecoder();
  ASSERT_TRUE(decoder);

  auto empty = decoder->Decode({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nullptr);
  EXPECT_EQ(decoder->nativeDecodes(), 0u) << "empty input must not reach the native decoder";

  auto parameterSets = decoder->Decode(frame->parameterSets);
  ASSERT_TRUE(parameterSets) << parameterSets.error().text();
  EXPECT_EQ(*parameterSets, nullptr) << "parameter sets alone give no picture";
  EXPECT_EQ(decoder->nativeDecodes(), 1u);

  auto picture = decoder->Decode(frame->accessUnit);
  ASSERT_TRUE(picture);
  EXPECT_NE(*picture, nullptr);

  decoder->Close();
  EXPECT_TRUE(decoder->closed());
  auto afterClose = decoder->Decode(keyFrameUnit(*frame));
  ASSERT_TRUE(afterClose);
  EXPECT_EQ(*afterClose, nullptr);
  EXPECT_EQ(decoder->nativeDecodes(), 2u);
  decoder->Close();  // harmless
}

TEST(DecoderTest, ANewSizeMidStreamComesBackInANewImage) {
  auto decoder = newDecoder();
  ASSERT_TRUE(decoder);
  std::pair<int32_t, int32_t> sizes[] = {{96, 64}, {160, 96}};
  const uint8_t* firstPixels = nullptr;
  for (auto [width, height] : sizes) {
    videofeed::H264Feed feed(width, height);
    auto frame = feed.encode(videofeed::testPattern(width, height, 1));
    ASSERT_TRUE(frame && frame->keyFrame);
    auto picture = decoder->Decode(keyFrameUnit(*frame));
    ASSERT_TRUE(picture);
    ASSERT_NE(*picture, nullptr) << width << "x" << height;
    EXPECT_EQ((*picture)->width(), width);
    EXPECT_EQ((*picture)->height(), height);
    if (firstPixels == nullptr) {
      firstPixels = (*picture)->data();
    } else {
      EXPECT_NE((*picture)->data(), firstPixels) << "a new size gets new pixels";
    }
  }
}

TEST(DecoderTest, GarbageGivesNoPictureAndTheDecoderStaysUsable) {
  auto decoder = newDecoder();
  ASSERT_TRUE(decoder);
  const Bytes garbage[] = {{0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x12}, {0, 0, 1}, {1, 2, 3, 4, 5}, Bytes(3000, 0xFF)};
  for (const Bytes& bytes : garbage) {
    auto result = decoder->Decode(bytes);
    if (result) {
      EXPECT_EQ(*result, nullptr);
    }
  }
  videofeed::H264Feed feed(64, 48);
  auto frame = feed.encode(videofeed::testPattern(64, 48, 0));
  ASSERT_TRUE(frame);
  auto picture = decoder->Decode(keyFrameUnit(*frame));
  ASSERT_TRUE(picture);
  EXPECT_NE(*picture, nullptr);
}

}  // namespace
