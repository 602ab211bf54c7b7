/*
 * Feeds payloads built by the videofeed helpers into a screen through onFrame and reads the
 * outcome back from size, codecName and imageOp. JPEG tiles and H.264 frames end in one
 * framebuffer, so the tests compare pixels in the same way for both. Where the handling of the
 * decoder matters, a fake one replaces it and shares a decoderScript with the test; the script's
 * mutex guards its fields once a screen may be using them. An H.264 configuration has to come
 * before the frames it describes, and reset takes a screen back to having no size and no codec
 * name.
 */
#include "viewerapp/screen/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base/stdlog.h"
#include "fake_decoder.h"
#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"
#include "viewerapp/screen/video_payload.h"

namespace {

using screentest::Bytes;
using screentest::decoderScript;
using viewerapp::screen;

// The framebuffer's current picture, copied out through imageOp.
openh264::RgbaImage picture(screen& s) {
  const auto result = s.imageOp();
  EXPECT_TRUE(result.ok);
  // ASSERT macros return void and cannot be used in a function with a result, so the failure is
  // recorded and the caller goes on with an empty picture.
  if (!result.ok) return {};
  auto copy = *openh264::RgbaImage::make(result.op.image->width(), result.op.image->height());
  std::memcpy(copy.data(), result.op.image->data(), copy.byteSize());
  return copy;
}

// A tile payload of one flat grey, encoded at quality 100 so that tests can compare the decoded
// value exactly. Byte 3 of each pixel is alpha; JPEG stores none, so the 255 that tests read back
// comes from the decoding side.
Bytes solidTile(uint16_t x, uint16_t y, int32_t width, int32_t height, uint8_t grey) {
  auto image = *openh264::RgbaImage::make(width, height);
  for (size_t i = 0; i < image.byteSize(); ++i) image.data()[i] = i % 4 == 3 ? 255 : grey;
  return videofeed::tilePayload(x, y, videofeed::encodeJpeg(image, 100));
}

// Points at the red byte of a pixel: 4 bytes each, so x = 5 starts 20 bytes into its row. The
// pointer is good only while the image lives; with picture(s) as the argument that is the end of
// the full expression, so read it there and do not store it.
const uint8_t* pixelAt(const openh264::RgbaImage& image, int32_t x, int32_t y) { return image.row(y) + 4 * x; }

TEST(ScreenTest, SizesFromThePeerAreCheckedBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes payload;
    bool accepted;
  };
  // Each side may be 1 to 16384, both ends included. 16384 x 16384 already takes 1 GiB at 4 bytes
  // a pixel, and 65535 x 65535 would take about 17 GB. The last payload has the type byte but only
  // three of the four size bytes.
  const Case cases[] = {
      {"1 x 1", videofeed::sizePayload(1, 1), true},
      {"16384 x 16384", videofeed::sizePayload(16384, 16384), true},
      {"zero width", videofeed::sizePayload(0, 10), false},
      {"zero height", videofeed::sizePayload(10, 0), false},
      {"16385 wide", videofeed::sizePayload(16385, 10), false},
      {"16385 high", videofeed::sizePayload(10, 16385), false},
      {"65535 x 65535", videofeed::sizePayload(65535, 65535), false},
      {"4-byte size payload", Bytes{1, 0, 10, 0}, false},
  };
  for (const Case& c : cases) {
    screen s;
    s.onFrame(c.payload);
    const auto size = s.size();
    EXPECT_EQ(size.ok, c.accepted) << c.name;
    if (c.accepted) {
      // The expected size is read back from the payload's big-endian bytes: 16384 is 0x40 0x00,
      // and 0x40 << 8 gives 16384 again.
      EXPECT_EQ(size.w, (c.payload[1] << 8) | c.payload[2]) << c.name;
      EXPECT_EQ(size.h, (c.payload[3] << 8) | c.payload[4]) << c.name;
    } else {
      EXPECT_EQ(size.w, 0) << c.name;
      EXPECT_FALSE(s.imageOp().ok) << c.name;
    }
  }
}

TEST(ScreenTest, AFirstTileMakesTheFramebufferAndLaterTilesAreClipped) {
  screen s;
  s.onFrame(solidTile(100, 50, 64, 64, 200));
  const auto size = s.size();
  ASSERT_TRUE(size.ok);
  // With no size message before it, the first tile sets the size by its far corner: 100 + 64 = 164
  // and 50 + 64 = 114.
  EXPECT_EQ(size.w, 164);
  EXPECT_EQ(size.h, 114);
  EXPECT_EQ(s.codecName(), "JPEG");

  // Reaches 36 pixels past the right edge and 14 past the bottom: clipped, never grown.
  s.onFrame(solidTile(128, 64, 72, 64, 40));
  EXPECT_EQ(s.size().w, 164);
  EXPECT_EQ(s.size().h, 114);
  const auto image = picture(s);
  EXPECT_EQ(pixelAt(image, 0, 0)[0], 0) << "outside every tile: still zero";
  EXPECT_EQ(pixelAt(image, 0, 0)[3], 0);
  EXPECT_EQ(pixelAt(image, 100, 50)[0], 200);
  EXPECT_EQ(pixelAt(image, 100, 50)[3], 255);
  // (127, 63) is the last pixel diagonally before the second tile and (128, 64) is that tile's
  // first, so the pair pins its origin. (163, 113) is the framebuffer's last pixel, inside the
  // part that was not clipped.
  EXPECT_EQ(pixelAt(image, 127, 63)[0], 200);
  EXPECT_EQ(pixelAt(image, 128, 64)[0], 40) << "replace mode";
  EXPECT_EQ(pixelAt(image, 163, 113)[0], 40);
}

TEST(ScreenTest, TilesThatCannotBeUsedAreDropped) {
  screen s;
  s.onFrame(Bytes{0, 0, 0, 0, 0, 0, 0, 0});  // 8 bytes: shorter than the tile header
  s.onFrame(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0});  // 9 bytes: no JPEG data
  s.onFrame(videofeed::tilePayload(0, 0, Bytes{0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3}));  // not a JPEG
  // A tile that cannot be decoded leaves no trace: it neither makes a framebuffer nor sets the
  // codec name.
  EXPECT_FALSE(s.size().ok);
  EXPECT_EQ(s.codecName(), "");

  // A first tile whose extent leaves 16384 × 16384 would make a framebuffer beyond the bound.
  s.onFrame(solidTile(16380, 0, 16, 16, 90));
  // Each of the two tiles breaks the bound on one side only: 16380 + 16 = 16396 across, then 16370
  // + 16 = 16386 down. The one after them ends at 16368 + 16 = 16384, which is allowed.
  s.onFrame(solidTile(0, 16370, 16, 16, 90));
  EXPECT_FALSE(s.size().ok);
  s.onFrame(solidTile(16368, 16368, 16, 16, 90));  // ends exactly at the bound
  EXPECT_TRUE(s.size().ok);
  EXPECT_EQ(s.size().w, 16384);

  // A damaged tile keeps the pixels that were there.
  screen small;
  // This part needs its own small screen, because picture() on the one above would copy 1 GiB of
  // pixels.
  small.onFrame(solidTile(0, 0, 32, 32, 70));
  Bytes truncated = solidTile(0, 0, 32, 32, 10);
  truncated.resize(truncated.size() / 2);
  small.onFrame(truncated);
  EXPECT_EQ(pixelAt(picture(small), 5, 5)[0], 70);
}

// The tile with its frame's width (SOF marker, bytes 7 and 8 after it) set to `width`.
Bytes claimingWidth(Bytes payload, uint16_t width) {
  // The search starts behind the tile header, so position bytes cannot be taken for a marker, and
  // i + 8 < size keeps both width bytes inside the payload. C0 marks a baseline frame and C2 a
  // progressive one. After the two marker bytes come length (2), precision (1), height (2) and
  // width (2), which puts the width at i + 7 and i + 8. For 65501 these become 0xFF and 0xDD.
  for (size_t i = viewerapp::kTileHeaderBytes; i + 8 < payload.size(); ++i) {
    if (payload[i] == 0xFF && (payload[i + 1] == 0xC0 || payload[i + 1] == 0xC2)) {
      payload[i + 7] = uint8_t(width >> 8);
      payload[i + 8] = uint8_t(width);
      return payload;
    }
  }
  ADD_FAILURE() << "no frame header in the tile";
  return payload;
}

// Runs each kind of bad tile between good ones on the same screen, so state left behind by a
// failed decode would show in the tile that follows.
TEST(ScreenTest, ATileThatFailsSpoilsNoLaterTile) {
  Bytes truncated = solidTile(0, 0, 32, 32, 10);
  truncated.resize(truncated.size() / 2);
  Bytes cutInHeader = solidTile(0, 0, 32, 32, 10);
  cutInHeader.resize(viewerapp::kTileHeaderBytes + 40);
  struct Case {
    const char* name;
    Bytes bad;
  };
  const Case cases[] = {
      {"header claims 65535 pixels wide", claimingWidth(solidTile(0, 0, 32, 32, 10), 65535)},
      {"header claims 65501 pixels wide", claimingWidth(solidTile(0, 0, 32, 32, 10), 65501)},
      {"data ends halfway", truncated},
      {"data ends inside the header", cutInHeader},
      {"not a JPEG", videofeed::tilePayload(0, 0, Bytes{0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3})},
  };
  for (const Case& c : cases) {
    screen s;
    s.onFrame(solidTile(0, 0, 32, 32, 70));
    s.onFrame(c.bad);
    // The greys tell the outcomes apart: 10 would mean the bad tile was drawn, 70 is the tile
    // before it and 150 the one after.
    EXPECT_EQ(pixelAt(picture(s), 5, 5)[0], 70) << c.name << ": the bad tile is dropped";
    s.onFrame(solidTile(0, 0, 32, 32, 150));
    EXPECT_EQ(pixelAt(picture(s), 5, 5)[0], 150) << c.name << ": the next tile must still decode";

    // A reconnect starts over on the same framebuffer: its first tile decodes.
    s.onFrame(c.bad);
    s.reset();
    // The reset dropped the old size, so this tile makes a framebuffer of 8 + 16 = 24 pixels a
    // side, and (12, 12) lies inside the tile.
    s.onFrame(solidTile(8, 8, 16, 16, 220));
    ASSERT_TRUE(s.size().ok) << c.name << ": the first tile after a reset makes the framebuffer";
    EXPECT_EQ(pixelAt(picture(s), 12, 12)[0], 220) << c.name;
  }
}

TEST(ScreenTest, JpegTilesRebuildThePatternBitExactly) {
  // 360 and 600 are not multiples of the tile size, so edge tiles are narrower.
  constexpr int32_t kWidth = 600, kHeight = 360;
  const auto pattern = videofeed::testPattern(kWidth, kHeight, 3);
  screen s;
  // The size has to come first. Without it the first tile would fix the framebuffer at its own
  // extent and the tiles beyond would be clipped away.
  s.onFrame(videofeed::sizePayload(kWidth, kHeight));
  // The last column is 600 - 9 × 64 = 24 pixels wide and the last row 360 - 5 × 64 = 40 high.
  for (const auto& tile : videofeed::jpegTilePayloads(pattern, 64, 100)) s.onFrame(tile);
  EXPECT_EQ(s.codecName(), "JPEG");
  const auto image = picture(s);
  ASSERT_EQ(image.width(), kWidth);
  ASSERT_EQ(image.height(), kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    ASSERT_EQ(std::memcmp(image.row(y), pattern.row(y), image.stride()), 0) << "row " << y;
  }
}

TEST(ScreenTest, ImageOpIsReusedUntilSomethingChanges) {
  screen s;
  EXPECT_FALSE(s.imageOp().ok);
  s.onFrame(solidTile(0, 0, 16, 16, 100));
  const auto first = s.imageOp();
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.w, 16);
  EXPECT_EQ(first.h, 16);
  EXPECT_EQ(s.imageOp().op, first.op) << "nothing changed: the same operation";

  // Covers only the top left 8 x 8 of the 16 x 16 picture, which is why (2, 2) reads 30 below
  // while (12, 12) keeps 100.
  s.onFrame(solidTile(0, 0, 8, 8, 30));
  const auto second = s.imageOp();
  EXPECT_NE(second.op.id, first.op.id) << "a new tile: a new operation";
  EXPECT_EQ(second.op, s.imageOp().op);

  // A size message with the current size keeps the pixels but builds a new operation.
  s.onFrame(videofeed::sizePayload(16, 16));
  const auto third = s.imageOp();
  EXPECT_NE(third.op.id, second.op.id);
  EXPECT_EQ(pixelAt(*third.op.image, 2, 2)[0], 30);
  EXPECT_EQ(pixelAt(*third.op.image, 12, 12)[0], 100);

  // The operation keeps its snapshot alive after a reset.
  s.reset();
  EXPECT_FALSE(s.imageOp().ok);
  EXPECT_EQ(pixelAt(*third.op.image, 12, 12)[0], 100);
}

TEST(ScreenTest, H264StreamFromTheEncoderShowsThePattern) {
  constexpr int32_t kWidth = 320, kHeight = 192;
  videofeed::H264Feed feed(kWidth, kHeight);
  ASSERT_TRUE(feed.ok());
  screen s;

  auto first = feed.encode(videofeed::testPattern(kWidth, kHeight, 0));
  ASSERT_TRUE(first && first->keyFrame);
  s.onFrame(videofeed::framePayload(true, first->accessUnit));  // before any configuration: dropped
  EXPECT_FALSE(s.size().ok);

  s.onFrame(videofeed::configPayload(kWidth, kHeight, first->parameterSets));
  EXPECT_TRUE(s.size().ok) << "the configuration's size makes the framebuffer";
  // A configuration gives a size but no codec name; the name appears once a picture has been
  // decoded.
  EXPECT_EQ(s.codecName(), "");
  s.onFrame(videofeed::framePayload(true, first->accessUnit));  // parameter sets go in front
  EXPECT_EQ(s.codecName(), "H.264");
  // The frames go through the encoder and the screen in the same order, since a frame that is not
  // a key frame is decoded against earlier ones.
  for (int frame = 1; frame < 4; ++frame) {
    const auto source = videofeed::testPattern(kWidth, kHeight, frame);
    auto encoded = feed.encode(source);
    ASSERT_TRUE(encoded);
    s.onFrame(videofeed::framePayload(encoded->keyFrame, encoded->accessUnit));
    const auto image = picture(s);
    ASSERT_EQ(image.width(), kWidth);
    long long sum = 0;
    for (size_t i = 0; i < image.byteSize(); ++i) sum += std::abs(int(image.data()[i]) - int(source.data()[i]));
    // H.264 is lossy, so the picture is held to a mean difference of 2 levels per byte, alpha
    // included: 320 × 192 × 4 = 245,760 bytes may differ by 491,520 in total.
    EXPECT_LE(static_cast<double>(sum) / static_cast<double>(image.byteSize()), 2.0) << "frame " << frame;
  }

  // A JPEG tile paints over it and names its codec; reset forgets everything.
  s.onFrame(solidTile(0, 0, 16, 16, 10));
  EXPECT_EQ(s.codecName(), "JPEG");
  s.reset();
  EXPECT_EQ(s.codecName(), "");
  EXPECT_FALSE(s.size().ok);
  s.onFrame(videofeed::framePayload(false, first->accessUnit));
  EXPECT_FALSE(s.size().ok) << "after a reset frames wait for a new configuration";
}

TEST(ScreenTest, ConfigurationAndKeyFrames) {
  auto script = std::make_shared<decoderScript>();
  screen s(screentest::fakeFactory(script));
  const Bytes config{0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68};
  const Bytes unit{0, 0, 0, 1, 0x65, 0x88};

  // 0 x 0 makes no framebuffer, yet the configuration bytes are stored and a decoder is made, as
  // the counts below show.
  s.onFrame(videofeed::configPayload(0, 0, config));  // no valid size: the rest still runs
  EXPECT_FALSE(s.size().ok);
  s.onFrame(videofeed::framePayload(true, unit));
  s.onFrame(videofeed::framePayload(false, unit));
  s.onFrame(videofeed::framePayload(false, {}));  // an empty access unit
  {
    std::lock_guard lock(script->mutex);
    EXPECT_EQ(script->made, 1);
    // Three frames were sent and three inputs arrived, so the empty access unit is passed on to
    // the decoder too.
    ASSERT_EQ(script->inputs.size(), 3u);
    Bytes joined = config;
    joined.insert(joined.end(), unit.begin(), unit.end());
    EXPECT_EQ(script->inputs[0], joined) << "a key frame has the configuration in front";
    EXPECT_EQ(script->inputs[1], unit) << "other frames go as they are";
    EXPECT_EQ(script->keys, (std::vector<bool>{true, false, false}));
  }
  // No configuration gave a usable size, so this width comes from the fake decoder's picture.
  EXPECT_EQ(s.size().w, 8);
  EXPECT_EQ(s.codecName(), "H.264");

  // A second configuration replaces the stored bytes but keeps the decoder.
  const Bytes second{0, 0, 0, 1, 0x67, 0x42};
  s.onFrame(videofeed::configPayload(640, 480, second));
  EXPECT_EQ(s.size().w, 640) << "a valid size resizes";
  s.onFrame(videofeed::framePayload(true, unit));
  {
    std::lock_guard lock(script->mutex);
    EXPECT_EQ(script->made, 1);
    Bytes joined = second;
    joined.insert(joined.end(), unit.begin(), unit.end());
    EXPECT_EQ(script->inputs.back(), joined);
  }
  EXPECT_EQ(s.size().w, 8) << "a decoded picture of another size replaces the framebuffer";
}

TEST(ScreenTest, DecoderCreationFailsUntilALaterConfiguration) {
  auto script = std::make_shared<decoderScript>();
  // Only the first creation fails. A retry on the frame would therefore succeed and set the codec
  // name, so the empty name below proves that only a configuration tries again.
  script->failCreations = 1;
  screen s(screentest::fakeFactory(script));
  s.onFrame(videofeed::configPayload(16, 16, Bytes{1}));
  s.onFrame(videofeed::framePayload(true, Bytes{2}));
  EXPECT_EQ(s.codecName(), "") << "no decoder: the frame is dropped";
  s.onFrame(videofeed::configPayload(16, 16, Bytes{1}));
  s.onFrame(videofeed::framePayload(true, Bytes{2}));
  EXPECT_EQ(s.codecName(), "H.264");
  // Declared after s, so the mutex is released before s is destroyed.
  std::lock_guard lock(script->mutex);
  EXPECT_EQ(script->made, 1);
}

TEST(ScreenTest, ADecodedPictureBeyondTheBoundIsDropped) {
  auto script = std::make_shared<decoderScript>();
  // One pixel too wide and only one high: the bound holds for each side, not for the area. The
  // script is filled in without its lock because no screen uses it yet.
  script->pictureWidth = 16385;
  script->pictureHeight = 1;
  screen s(screentest::fakeFactory(script));
  s.onFrame(videofeed::configPayload(32, 32, Bytes{1}));
  std::vector<std::string> logged;
  // The writer refers to the local vector, so the previous writer is put back before the checks,
  // where a failing ASSERT would leave the test early.
  auto previous = base::StandardLog::exchangeWriter([&](std::string_view line) { logged.emplace_back(line); });
  s.onFrame(videofeed::framePayload(true, Bytes{2}));
  s.onFrame(videofeed::framePayload(false, Bytes{3}));
  base::StandardLog::exchangeWriter(std::move(previous));
  EXPECT_EQ(s.size().w, 32) << "the framebuffer keeps its size";
  EXPECT_EQ(s.codecName(), "");
  ASSERT_EQ(logged.size(), 1u) << "one line for a stream of oversized pictures";
  EXPECT_NE(logged[0].find("screen: dropped a decoded picture of 16385x1, larger than 16384x16384"), std::string::npos)
      << logged[0];
}

TEST(ScreenTest, ResetWaitsForARunningDecodeAndClosesTheDecoderOnce) {
  auto script = std::make_shared<decoderScript>();
  screen s(screentest::fakeFactory(script));
  s.onFrame(videofeed::configPayload(16, 16, Bytes{1}));
  {
    std::lock_guard lock(script->mutex);
    script->holdDecodes = true;
  }
  std::thread receive([&] { s.onFrame(videofeed::framePayload(true, Bytes{2})); });
  {
    // Waits until the decode is really running; a reset that got in before it would have nothing
    // to wait for and the test would prove nothing.
    std::unique_lock lock(script->mutex);
    ASSERT_TRUE(script->changed.wait_for(lock, std::chrono::seconds(10), [&] { return script->decoding; }));
  }
  std::atomic<bool> resetDone{false};
  std::thread resetter([&] {
    s.reset();
    resetDone = true;
  });
  // Gives a reset that does not wait the time to finish and be caught. On a slow machine the pause
  // can only miss such a fault, not report one that is absent.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(resetDone.load()) << "reset must wait for the decode";
  {
    std::lock_guard lock(script->mutex);
    script->holdDecodes = false;
  }
  script->changed.notify_all();
  receive.join();
  resetter.join();

  EXPECT_FALSE(s.size().ok);
  EXPECT_EQ(s.codecName(), "");
  s.onFrame(videofeed::framePayload(true, Bytes{2}));  // after the reset: no decoder
  s.reset();
  std::lock_guard lock(script->mutex);
  // The second reset finds no decoder, so the count stays at 1. The events hold a single decode,
  // which shows that the frame sent after the first reset reached no decoder, and the close comes
  // after the decode's end.
  EXPECT_EQ(script->closed, 1);
  EXPECT_EQ(script->events, (std::vector<std::string>{"decode-start", "decode-end", "close"}));
}

}  // namespace
