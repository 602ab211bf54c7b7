/*
 * Encodes generated test patterns with H264Feed, decodes them with openh264::Decoder and checks
 * the pictures, their sizes and the reuse of the image. Decode has three outcomes that the tests
 * keep apart: an error, success with a null picture, and success with a picture. A decoder keeps
 * its state between calls, so the order of the units matters: parameter sets must come before the
 * first slices that use them. The later tests check that closing, a new size, garbage and
 * extension units leave that state well defined.
 */
#include "openh264/decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"

namespace {

using videofeed::Bytes;

// maximum and mean are in steps of the 0 to 255 channel range; withinTolerance runs from 0 to 1.
struct Difference {
  int maximum = 0;
  double mean = 0;
  double withinTolerance = 0;  // share of channel values within kTolerance of the source
};

constexpr int kTolerance = 12;

// Walks the rows of a by its stride and reads b at the same positions, so b needs at least the
// same height and stride; the caller checks the picture's size first. Alpha counts like the colour
// channels. An image without bytes would make both divisions 0 / 0.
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

// The feed delivers the parameter sets apart from the slices. A decoder that has not seen them yet
// needs them in front, so they are joined into one input here.
Bytes keyFrameUnit(const videofeed::EncodedFrame& frame) {
  Bytes unit = frame.parameterSets;
  unit.insert(unit.end(), frame.accessUnit.begin(), frame.accessUnit.end());
  return unit;
}

std::unique_ptr<openh264::Decoder> newDecoder() {
  auto decoder = openh264::NewDecoder();
  // An ASSERT_ macro cannot be used in a function that returns a value, so a failure is noted here
  // and the null result stops the caller at its own ASSERT_TRUE.
  EXPECT_TRUE(decoder) << decoder.error().text();
  return decoder ? std::move(*decoder) : nullptr;
}

TEST(DecoderTest, FramesFromTheEncoderDecodeCloseToTheSource) {
  // Odd-sized (but even, as H.264 needs whole chroma samples) and not a multiple of 16.
  constexpr int32_t kWidth = 330, kHeight = 186;
  // 330 x 186 takes 21 x 12 macroblocks, which is 336 x 192 coded pixels, so the size checks below
  // hold only if the decoder applies the cropping.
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
    // After frame 0 the units carry no parameter sets and build on earlier pictures, so one
    // decoder must see the frames in order.
    const Bytes unit = frame->keyFrame ? keyFrameUnit(*frame) : frame->accessUnit;
    auto picture = decoder->Decode(unit);
    ASSERT_TRUE(picture) << picture.error().text();
    ASSERT_NE(*picture, nullptr) << "no picture for frame " << frameIndex;
    ASSERT_EQ((*picture)->width(), kWidth);
    ASSERT_EQ((*picture)->height(), kHeight);
    // The comparison has to happen before the next Decode, which writes into the same image.
    const Difference d = compare(**picture, source);
    // Lossy: nearly every value stays within a few steps; a few pixels at block edges that
    // changed in this frame may stray further.
    EXPECT_LE(d.mean, 2.0) << "frame " << frameIndex;
    // With rows of 4 * 330 bytes there are 245,520 channel values, so at most 1,227 of them may
    // differ by more than kTolerance.
    EXPECT_GE(d.withinTolerance, 0.995) << "frame " << frameIndex;
    EXPECT_LE(d.maximum, 64) << "frame " << frameIndex;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        // Byte 3 of each pixel is alpha, which must be fully opaque.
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

  // Empty input is a success without a picture, not an error.
  auto empty = decoder->Decode({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nullptr);
  EXPECT_EQ(decoder->nativeDecodes(), 0u) << "empty input must not reach the native decoder";

  auto parameterSets = decoder->Decode(frame->parameterSets);
  ASSERT_TRUE(parameterSets) << parameterSets.error().text();
  EXPECT_EQ(*parameterSets, nullptr) << "parameter sets alone give no picture";
  EXPECT_EQ(decoder->nativeDecodes(), 1u);

  // The slices come without parameter sets here: the decoder must have kept those from the call
  // before.
  auto picture = decoder->Decode(frame->accessUnit);
  ASSERT_TRUE(picture);
  EXPECT_NE(*picture, nullptr);

  decoder->Close();
  EXPECT_TRUE(decoder->closed());
  // Even a complete key frame gives a null picture after Close, and the count stays at the two
  // native calls made before it.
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
    // A new feed for each size starts with a key frame, whose parameter sets announce the new size
    // to the decoder that is kept across both rounds.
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
      // Just the addresses are compared; the first image's pixels are not read after the second
      // Decode.
      EXPECT_NE((*picture)->data(), firstPixels) << "a new size gets new pixels";
    }
  }
}

TEST(DecoderTest, GarbageGivesNoPictureAndTheDecoderStaysUsable) {
  auto decoder = newDecoder();
  ASSERT_TRUE(decoder);
  // An IDR slice with no parameter sets before it, a start code with no unit, bytes with no start
  // code, and a long run of FF.
  const Bytes garbage[] = {{0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x12}, {0, 0, 1}, {1, 2, 3, 4, 5}, Bytes(3000, 0xFF)};
  for (const Bytes& bytes : garbage) {
    auto result = decoder->Decode(bytes);
    // An error and a success without a picture are both accepted; a picture is not.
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

// Units of the SVC and MVC extensions, which an AVC decoder ignores. OpenH264 decodes SVC too
// and acts on them: after the first (a prefix unit the fuzz target made from an SPS) it never
// gave a picture again, not even for a key frame with its parameter sets.
TEST(DecoderTest, ExtensionUnitsNeverStopTheDecoder) {
  videofeed::H264Feed feed(64, 48);
  ASSERT_TRUE(feed.ok());
  auto key = feed.encode(videofeed::testPattern(64, 48, 0));
  ASSERT_TRUE(key && key->keyFrame);
  const Bytes keyUnit = keyFrameUnit(*key);
  struct Case {
    const char* name;
    Bytes header;  // the unit's first bytes, after the start code
  };
  // In types 14 and 20 the top bit of the second byte tells the extensions apart: 0x42 has it
  // clear for MVC, 0xC2 has it set for SVC.
  const Case cases[] = {
      {"prefix unit, MVC header", {0x2E, 0x42, 0xC0, 0x20}},
      {"prefix unit, SVC header", {0x2E, 0xC2, 0xC0, 0x20}},
      {"subset SPS", {0x6F, 0x53, 0x00, 0x1E}},
      {"slice extension", {0x74, 0xC2, 0xC0, 0x27}},
  };
  const Bytes body{0x8C, 0x8D, 0x42, 0x3D, 0x00, 0xF0, 0x88, 0x46, 0xA0};
  for (const Case& c : cases) {
    // Each case gets its own decoder, so a decoder stopped by one unit cannot fail the cases after
    // it.
    auto decoder = newDecoder();
    ASSERT_TRUE(decoder);
    auto first = decoder->Decode(keyUnit);
    ASSERT_TRUE(first && *first != nullptr) << c.name;
    // A copy of the pixels, because later pictures of the same size overwrite this image.
    const Bytes expected((*first)->data(), (*first)->data() + (*first)->byteSize());

    Bytes unit{0, 0, 0, 1};
    unit.insert(unit.end(), c.header.begin(), c.header.end());
    unit.insert(unit.end(), body.begin(), body.end());
    // On its own, and inside a key frame between the parameter sets and the slices.
    auto alone = decoder->Decode(unit);
    EXPECT_TRUE(alone && *alone == nullptr) << c.name;
    Bytes inside = key->parameterSets;
    inside.insert(inside.end(), unit.begin(), unit.end());
    inside.insert(inside.end(), key->accessUnit.begin(), key->accessUnit.end());
    // The first input carries the extension unit, the second is the plain key frame again, which
    // shows that the decoder still works afterwards. Both must match the first picture byte for
    // byte.
    for (const Bytes& next : {inside, keyUnit}) {
      auto picture = decoder->Decode(next);
      ASSERT_TRUE(picture) << c.name;
      ASSERT_NE(*picture, nullptr) << c.name << ": no picture after the extension unit";
      EXPECT_EQ(Bytes((*picture)->data(), (*picture)->data() + (*picture)->byteSize()), expected) << c.name;
    }
  }
}

}  // namespace
