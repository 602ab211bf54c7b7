// The framebuffer's hand-over to the window and its writes in place. Every paint operation names
// what changed since the one before, so that a texture which applies only those rectangles holds
// the picture, whatever mix of tiles, failed tiles, sizes and hand-overs came; a tile decoded
// straight into the back store gives the pixels a tile decoded aside gives, and one that fails
// there leaves the pixels that were there; an H.264 picture converted straight into it is the
// decoder's own conversion, byte for byte; and a window that hands over while the receive task
// writes ends up with the last picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_decoder.h"
#include "openh264/decoder.h"
#include "support/picture_compare.h"
#include "videofeed/h264_feed.h"
#include "videofeed/videofeed.h"
#include "viewerapp/screen/jpeg_tile.h"
#include "viewerapp/screen/screen.h"

namespace {

using Bytes = std::vector<uint8_t>;
using openh264::RgbaImage;
using viewerapp::pictureRect;
using viewerapp::screen;

struct tile {
  uint16_t x = 0;
  uint16_t y = 0;
  Bytes jpeg;
  Bytes payload() const { return videofeed::tilePayload(x, y, jpeg); }
};

tile tileOf(const RgbaImage& picture, int32_t x, int32_t y, int32_t width, int32_t height) {
  return {uint16_t(x), uint16_t(y), videofeed::encodeJpeg(videofeed::crop(picture, x, y, width, height), 90)};
}

tile truncated(tile whole) {
  whole.jpeg.resize(whole.jpeg.size() / 2);
  return whole;
}

bool samePixels(const RgbaImage& a, const RgbaImage& b) {
  if (a.empty() || !a.sameSize(b)) return false;
  return std::memcmp(a.data(), b.data(), a.byteSize()) == 0;
}

// What the framebuffer must show, by the plain rules: a size makes a blank picture (the same size
// keeps it), a tile is decoded on its own and copied in clipped, and one that does not decode
// changes nothing.
class modelPicture {
 public:
  void resize(int32_t width, int32_t height) {
    if (!picture.empty() && picture.width() == width && picture.height() == height) return;
    picture = *RgbaImage::make(width, height);
  }
  void paint(const tile& t) {
    const auto decoded = tiles_.decode(t.jpeg, t.x, t.y, viewerapp::kMaxScreenSide);
    if (!decoded) return;
    if (picture.empty()) resize(t.x + decoded->width, t.y + decoded->height);
    const int32_t columns = std::min(decoded->width, picture.width() - t.x);
    for (int32_t row = 0; row < decoded->height && t.y + row < picture.height() && columns > 0; ++row) {
      std::memcpy(picture.row(t.y + row) + 4 * size_t(t.x), decoded->row(row), 4 * size_t(columns));
    }
  }
  RgbaImage picture;

 private:
  viewerapp::jpegTileDecoder tiles_;
};

// A texture as the window keeps it: the first operation, or one that does not follow the last,
// is taken whole; one that follows it brings only its rectangles.
class textureFollower {
 public:
  void apply(const viewerapp::paintOp& op) {
    if (op.id == lastId_) return;
    const RgbaImage& image = *op.image;
    const bool follows = lastId_ != 0 && op.since == lastId_ && !op.whole && image.sameSize(texture);
    if (!follows) {
      texture = testsupport::copyPicture(image);
    } else {
      for (const pictureRect& r : op.changed) {
        for (int32_t row = r.y; row < r.y + r.h; ++row) {
          std::memcpy(texture.row(row) + 4 * size_t(r.x), image.row(row) + 4 * size_t(r.x), 4 * size_t(r.w));
        }
      }
    }
    lastId_ = op.id;
  }
  RgbaImage texture;

 private:
  uint64_t lastId_ = 0;
};

TEST(ScreenHandOverTest, AnyMixOfTilesSizesAndHandOversShowsWhatTheTilesPainted) {
  constexpr int32_t kWidth = 300, kHeight = 200, kOtherWidth = 280, kOtherHeight = 190;
  // Tiles on the cells of the back store and off them, one reaching out of the picture, one
  // covering it, one covering half of it (a whole change), and damaged ones: a small one and a
  // whole-picture one, which fail after writing part of themselves.
  std::vector<tile> pool;
  for (int frame = 0; frame < 4; ++frame) {
    const RgbaImage pattern = videofeed::testPattern(kWidth, kHeight, frame);
    pool.push_back(tileOf(pattern, 0, 0, 64, 64));
    pool.push_back(tileOf(pattern, 64, 64, 64, 64));
    pool.push_back(tileOf(pattern, 192, 0, 64, 64));
    pool.push_back(tileOf(pattern, 128, 128, 16, 16));
    pool.push_back(tileOf(pattern, 10, 7, 100, 37));
    pool.push_back(tileOf(pattern, 200, 150, 100, 50));
    pool.push_back(tileOf(pattern, 30, 20, 200, 150));
    pool.push_back(tileOf(pattern, 0, 0, kWidth, kHeight));
    tile outside = tileOf(videofeed::testPattern(kWidth + 60, kHeight + 60, frame), 250, 180, 100, 37);
    pool.push_back(outside);
    pool.push_back(truncated(tileOf(pattern, 64, 0, 64, 64)));
    pool.push_back(truncated(tileOf(pattern, 0, 0, kWidth, kHeight)));
  }
  // Small tiles scattered over the picture, more of them than the changed rectangles keep apart,
  // and overlapping pairs whose merged rectangle holds pixels neither had: the rectangles handed
  // over then hold pixels that did not change.
  const RgbaImage scattered = videofeed::testPattern(kWidth, kHeight, 7);
  for (int32_t i = 0; i < 24; ++i) pool.push_back(tileOf(scattered, (i * 37) % 280, (i * 53) % 184, 8, 8));
  pool.push_back(tileOf(scattered, 100, 100, 20, 20));
  pool.push_back(tileOf(scattered, 104, 100, 20, 18));

  for (const uint32_t seed : {20261215u, 7u, 4242u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    screen s;
    modelPicture model;
    textureFollower texture;
    std::mt19937 random(seed);
    std::vector<std::string> done;  // what happened since the last check, for the failure message
    bool otherSize = false;
    const auto resize = [&](int32_t width, int32_t height) {
      s.onFrame(videofeed::sizePayload(uint16_t(width), uint16_t(height)));
      model.resize(width, height);
      done.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    };
    resize(kWidth, kHeight);
    for (int step = 0; step < 600; ++step) {
      const unsigned roll = random() % 100;
      if (roll < 65) {
        const tile& t = pool[random() % pool.size()];
        s.onFrame(t.payload());
        model.paint(t);
        done.push_back("tile at " + std::to_string(t.x) + "," + std::to_string(t.y) + " (" +
                       std::to_string(t.jpeg.size()) + " bytes)");
      } else if (roll < 92) {
        const auto result = s.imageOp();
        ASSERT_TRUE(result.ok);
        EXPECT_FALSE(result.more) << "nothing is being written";
        texture.apply(result.op);
        const std::string trail = ::testing::PrintToString(done);
        ASSERT_TRUE(samePixels(*result.op.image, model.picture))
            << "step " << step << ": the snapshot differs from the model "
            << testsupport::comparePictures(*result.op.image, model.picture) << " after " << trail;
        ASSERT_TRUE(samePixels(texture.texture, model.picture))
            << "step " << step << ": a texture that took the operation's rectangles differs "
            << testsupport::comparePictures(texture.texture, model.picture) << " after " << trail;
        done.clear();
      } else if (roll < 97) {
        resize(otherSize ? kOtherWidth : kWidth, otherSize ? kOtherHeight : kHeight);
      } else {
        otherSize = !otherSize;
        resize(otherSize ? kOtherWidth : kWidth, otherSize ? kOtherHeight : kHeight);
      }
    }
    // Every way through the framebuffer was taken.
    const auto counters = s.counters();
    EXPECT_GT(counters.tilesInPlace, 0u);
    EXPECT_GT(counters.tilesAside, 0u);
    EXPECT_GT(counters.swaps, 0u);
    EXPECT_GT(counters.copies, 0u);
  }
}

TEST(ScreenHandOverTest, TheOperationNamesTheRectanglesThatChangedSinceTheOneBefore) {
  constexpr int32_t kWidth = 640, kHeight = 360;
  const RgbaImage pattern = videofeed::testPattern(kWidth, kHeight, 1);
  screen s;
  s.onFrame(videofeed::sizePayload(kWidth, kHeight));
  for (const auto& payload : videofeed::jpegTilePayloads(videofeed::testPattern(kWidth, kHeight, 0), 64, 90)) {
    s.onFrame(payload);
  }
  const auto first = s.imageOp();
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(first.op.whole) << "the first picture goes whole";

  struct Case {
    const char* name;
    std::vector<Bytes> payloads;
    bool whole;
    std::vector<pictureRect> changed;
  };
  const Case cases[] = {
      {"one tile", {tileOf(pattern, 64, 64, 64, 64).payload()}, false, {{64, 64, 64, 64}}},
      {"two neighbours: one strip", {tileOf(pattern, 0, 0, 64, 64).payload(), tileOf(pattern, 64, 0, 64, 64).payload()},
       false, {{0, 0, 128, 64}}},
      {"two apart", {tileOf(pattern, 0, 0, 16, 16).payload(), tileOf(pattern, 600, 300, 40, 60).payload()}, false,
       {{0, 0, 16, 16}, {600, 300, 40, 60}}},
      {"clipped at the edge",
       {videofeed::tilePayload(620, 350, videofeed::encodeJpeg(videofeed::crop(pattern, 0, 0, 64, 64), 90))},
       false,
       {{620, 350, 20, 10}}},
      {"half the picture: whole", {tileOf(pattern, 0, 0, 640, 180).payload()}, true, {}},
      {"the same size again: whole", {videofeed::sizePayload(kWidth, kHeight)}, true, {}},
  };
  uint64_t last = first.op.id;
  for (const Case& c : cases) {
    for (const Bytes& payload : c.payloads) s.onFrame(payload);
    const auto result = s.imageOp();
    ASSERT_TRUE(result.ok) << c.name;
    EXPECT_EQ(result.op.since, last) << c.name;
    EXPECT_EQ(result.op.whole, c.whole) << c.name;
    if (!c.whole) {
      EXPECT_EQ(result.op.changed, c.changed) << c.name;
    }
    EXPECT_EQ(s.imageOp().op, result.op) << c.name << ": nothing new, the same operation";
    last = result.op.id;
  }
}

// After two whole pictures the back store holds the older one. Small tiles, more than the
// changed rectangles keep apart, are handed over as their bounding box, which holds cells no tile
// touched: those must not come from the older picture.
TEST(ScreenHandOverTest, ARectangleHandedOverWithUnchangedPixelsKeepsThemAsTheyWere) {
  constexpr int32_t kWidth = 640, kHeight = 384;
  screen s;
  modelPicture model;
  s.onFrame(videofeed::sizePayload(kWidth, kHeight));
  model.resize(kWidth, kHeight);
  for (int frame = 0; frame < 2; ++frame) {
    const tile whole = tileOf(videofeed::testPattern(kWidth, kHeight, frame), 0, 0, kWidth, kHeight);
    s.onFrame(whole.payload());
    model.paint(whole);
    ASSERT_TRUE(s.imageOp().ok);
  }
  const RgbaImage scattered = videofeed::testPattern(kWidth, kHeight, 2);
  std::vector<tile> tiles{tileOf(scattered, 200, 200, 8, 8)};
  for (int32_t i = 0; i < 18; ++i) tiles.push_back(tileOf(scattered, 2 + (i % 9) * 6, 2 + (i / 9) * 8, 4, 4));
  for (const tile& t : tiles) {
    s.onFrame(t.payload());
    model.paint(t);
  }
  const auto result = s.imageOp();
  ASSERT_TRUE(result.ok);
  EXPECT_FALSE(result.op.whole);
  EXPECT_EQ(result.op.changed, (std::vector<pictureRect>{{2, 2, 206, 206}})) << "one bounding box";
  EXPECT_TRUE(samePixels(*result.op.image, model.picture))
      << testsupport::comparePictures(*result.op.image, model.picture);
}

TEST(ScreenHandOverTest, TilesDecodedInPlaceAndAsideGiveTheSamePixels) {
  constexpr int32_t kWidth = 600, kHeight = 360;
  const RgbaImage pattern = videofeed::desktopPattern(kWidth, kHeight, 0);
  // The benchmark's tiles (4:2:0 at quality 80), and tiles off the cell grid.
  std::vector<Bytes> payloads = videofeed::jpegTilePayloads(pattern, 64, 80, videofeed::Sampling::half420);
  for (int32_t y = 3; y + 50 <= kHeight; y += 71) {
    for (int32_t x = 5; x + 90 <= kWidth; x += 97) payloads.push_back(tileOf(pattern, x, y, 90, 50).payload());
  }
  screen inPlace, aside;
  inPlace.onFrame(videofeed::sizePayload(kWidth, kHeight));
  aside.onFrame(videofeed::sizePayload(kWidth, kHeight));
  for (int pass = 0; pass < 2; ++pass) {
    for (const Bytes& payload : payloads) {
      (void)inPlace.imageOp();  // nothing changed under the next tile: it goes straight in
      inPlace.onFrame(payload);
      aside.onFrame(payload);  // the first pass changed everything: every tile goes aside
    }
  }
  EXPECT_EQ(inPlace.counters().tilesInPlace, 2 * payloads.size());
  EXPECT_EQ(aside.counters().tilesInPlace, 0u);
  EXPECT_EQ(aside.counters().tilesAside, 2 * payloads.size());
  const auto a = inPlace.imageOp(), b = aside.imageOp();
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(samePixels(*a.op.image, *b.op.image)) << testsupport::comparePictures(*a.op.image, *b.op.image);
}

TEST(ScreenHandOverTest, ATileThatFailsInPlaceLeavesThePixelsAndTheBoundsStillHold) {
  constexpr int32_t kWidth = 320, kHeight = 192;
  const RgbaImage pattern = videofeed::testPattern(kWidth, kHeight, 0);
  const RgbaImage other = videofeed::testPattern(kWidth, kHeight, 5);
  screen s;
  s.onFrame(videofeed::sizePayload(kWidth, kHeight));
  s.onFrame(tileOf(pattern, 0, 0, kWidth, kHeight).payload());
  auto before = s.imageOp();
  ASSERT_TRUE(before.ok);
  const RgbaImage shown = testsupport::copyPicture(*before.op.image);
  const uint64_t inPlace = s.counters().tilesInPlace;

  struct Case {
    const char* name;
    Bytes payload;
  };
  const Case cases[] = {
      {"a damaged tile on the cells", truncated(tileOf(other, 64, 64, 64, 64)).payload()},
      {"a damaged tile off the cells", truncated(tileOf(other, 10, 30, 100, 70)).payload()},
      {"a damaged tile over everything", truncated(tileOf(other, 0, 0, kWidth, kHeight)).payload()},
      // Its extent leaves 16384 × 16384: dropped from its header.
      {"a tile reaching past the bound", videofeed::tilePayload(16380, 0, tileOf(other, 0, 0, 16, 16).jpeg)},
      // Reaches 40 pixels past the right edge: clipped, and never written past the row it is on.
      // (Last: it changes the picture.)
      {"a tile reaching out of the picture",
       videofeed::tilePayload(300, 0, videofeed::encodeJpeg(videofeed::crop(other, 0, 0, 60, 64), 90))},
  };
  for (const Case& c : cases) {
    s.onFrame(c.payload);
    const auto after = s.imageOp();
    ASSERT_TRUE(after.ok) << c.name;
    EXPECT_EQ(after.w, kWidth) << c.name;
    EXPECT_EQ(after.h, kHeight) << c.name;
    if (std::string(c.name) == "a tile reaching out of the picture") {
      // Columns 300..319 of rows 0..63 are the tile's; the rest, the next row's start included,
      // stays as it was.
      EXPECT_EQ(after.op.changed, (std::vector<pictureRect>{{300, 0, 20, 64}})) << c.name;
      EXPECT_EQ(std::memcmp(after.op.image->row(1), shown.row(1), 300 * 4), 0) << c.name;
      EXPECT_EQ(std::memcmp(after.op.image->row(64), shown.row(64), shown.stride()), 0) << c.name;
      break;
    }
    EXPECT_EQ(after.op, before.op) << c.name << ": nothing changed, the same operation";
    // The same size again shows the back store as it is now.
    s.onFrame(videofeed::sizePayload(kWidth, kHeight));
    const auto whole = s.imageOp();
    ASSERT_TRUE(whole.ok) << c.name;
    EXPECT_TRUE(samePixels(*whole.op.image, shown)) << c.name << ": "
                                                    << testsupport::comparePictures(*whole.op.image, shown);
    before = whole;
  }
  EXPECT_EQ(s.counters().tilesInPlace, inPlace) << "no failed tile counts as painted";
  EXPECT_GE(s.counters().swaps, 1u) << "the whole-picture tile swapped, so later tiles met lagging cells";
}

TEST(ScreenHandOverTest, H264PicturesGoStraightInAsTheDecoderConvertsThem) {
  constexpr int32_t kWidth = 320, kHeight = 192;
  videofeed::H264Feed feed(kWidth, kHeight);
  ASSERT_TRUE(feed.ok());
  auto reference = openh264::NewDecoder();
  ASSERT_TRUE(reference);
  screen s;
  Bytes config;
  for (int frame = 0; frame < 8; ++frame) {
    auto encoded = feed.encode(videofeed::testPattern(kWidth, kHeight, frame));
    ASSERT_TRUE(encoded);
    if (encoded->keyFrame) {
      config = encoded->parameterSets;
      s.onFrame(videofeed::configPayload(kWidth, kHeight, config));
    }
    s.onFrame(videofeed::framePayload(encoded->keyFrame, encoded->accessUnit));
    // The decoder's own picture: converted into its image, as the framebuffer copied it before.
    Bytes unit = encoded->keyFrame ? config : Bytes{};
    unit.insert(unit.end(), encoded->accessUnit.begin(), encoded->accessUnit.end());
    auto expected = (*reference)->Decode(unit);
    ASSERT_TRUE(expected && *expected != nullptr) << "frame " << frame;
    if (frame == 3) {
      // A tile and a hand-over between pictures: the next picture still replaces everything.
      s.onFrame(tileOf(videofeed::testPattern(kWidth, kHeight, 9), 64, 64, 64, 64).payload());
      (void)s.imageOp();
      continue;
    }
    const auto result = s.imageOp();
    ASSERT_TRUE(result.ok) << "frame " << frame;
    EXPECT_TRUE(samePixels(*result.op.image, **expected))
        << "frame " << frame << ": " << testsupport::comparePictures(*result.op.image, **expected);
  }
  EXPECT_EQ(s.counters().picturesInPlace, 8u);
  EXPECT_EQ(s.codecName(), "H.264");
}

// The window hands over while the receive task converts a picture straight into the back store:
// what that write meets (here the whole of the picture before it) waits for the next hand-over,
// the snapshot stays as it was, and the window is told to come back.
TEST(ScreenHandOverTest, AHandOverDuringAConversionLeavesItsRectangleForTheNextOne) {
  auto script = std::make_shared<screentest::decoderScript>();
  script->pictureWidth = 64;
  script->pictureHeight = 32;
  screen s(screentest::fakeFactory(script));
  s.onFrame(videofeed::configPayload(64, 32, Bytes{1}));
  const auto blank = s.imageOp();
  ASSERT_TRUE(blank.ok && blank.op.blank);
  s.onFrame(videofeed::framePayload(true, Bytes{2}));  // written, not handed over yet
  {
    std::lock_guard lock(script->mutex);
    script->fill = 0x90;
    script->holdConverts = true;
  }
  std::thread receive([&] { s.onFrame(videofeed::framePayload(false, Bytes{3})); });
  {
    std::unique_lock lock(script->mutex);
    ASSERT_TRUE(script->changed.wait_for(lock, std::chrono::seconds(10), [&] { return script->converting; }));
  }
  const auto during = s.imageOp();
  EXPECT_TRUE(during.ok);
  EXPECT_TRUE(during.more) << "a change waits: the window must come back";
  EXPECT_EQ(during.op, blank.op) << "nothing could be handed over";
  EXPECT_EQ(during.op.image->row(31)[4 * 63], 0) << "the snapshot was not written";
  {
    std::lock_guard lock(script->mutex);
    script->holdConverts = false;
  }
  script->changed.notify_all();
  receive.join();

  const auto after = s.imageOp();
  ASSERT_TRUE(after.ok);
  EXPECT_FALSE(after.more);
  EXPECT_NE(after.op.id, blank.op.id);
  EXPECT_EQ(after.op.since, blank.op.id);
  EXPECT_TRUE(after.op.whole);
  EXPECT_EQ(after.op.image->row(0)[0], 0x90);
  EXPECT_EQ(after.op.image->row(31)[4 * 63], 0x90);
}

TEST(ScreenHandOverTest, AWindowHandingOverWhileTheReceiveTaskWritesEndsWithTheLastPicture) {
  constexpr int32_t kWidth = 256, kHeight = 128;
  // H.264 pictures (written whole, straight in) between JPEG tiles (each tile written straight in
  // where nothing changed, else aside); every round ends with tiles over the whole picture.
  videofeed::H264Feed feed(kWidth, kHeight);
  ASSERT_TRUE(feed.ok());
  Bytes config;
  std::vector<Bytes> pictures;
  for (int frame = 0; frame < 6; ++frame) {
    auto encoded = feed.encode(videofeed::testPattern(kWidth, kHeight, frame + 10));
    ASSERT_TRUE(encoded);
    if (encoded->keyFrame && config.empty()) config = encoded->parameterSets;
    pictures.push_back(videofeed::framePayload(encoded->keyFrame, encoded->accessUnit));
  }
  ASSERT_FALSE(config.empty());
  std::vector<tile> sequence;
  for (int frame = 0; frame < 6; ++frame) {
    const RgbaImage pattern = videofeed::testPattern(kWidth, kHeight, frame);
    sequence.push_back(tileOf(pattern, 0, 0, kWidth, kHeight));
    for (int32_t y = 0; y < kHeight; y += 64) {
      for (int32_t x = 0; x < kWidth; x += 64) sequence.push_back(tileOf(pattern, x, y, 64, 64));
    }
    sequence.push_back(tileOf(pattern, 10, 10, 100, 50));
    sequence.push_back(truncated(tileOf(pattern, 128, 64, 64, 64)));
  }
  modelPicture model;
  model.resize(kWidth, kHeight);
  for (const tile& t : sequence) model.paint(t);

  screen s;
  s.onFrame(videofeed::configPayload(kWidth, kHeight, config));
  std::atomic<bool> finished{false};
  std::thread receive([&] {
    for (int round = 0; round < 5; ++round) {
      for (const Bytes& picture : pictures) s.onFrame(picture);
      for (const tile& t : sequence) s.onFrame(t.payload());
    }
    finished = true;
  });
  // The window: hand-overs as fast as they come, each snapshot read as the texture upload would.
  textureFollower texture;
  uint64_t sum = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    const auto result = s.imageOp();
    if (!result.ok) continue;
    texture.apply(result.op);
    sum += texture.texture.data()[texture.texture.byteSize() / 2];
  }
  receive.join();
  ASSERT_TRUE(finished) << "the receive task did not finish in time";
  viewerapp::imageOpResult last;
  for (int i = 0; i < 3; ++i) {
    last = s.imageOp();
    texture.apply(last.op);
  }
  ASSERT_TRUE(last.ok);
  EXPECT_FALSE(last.more);
  EXPECT_TRUE(samePixels(*last.op.image, model.picture)) << testsupport::comparePictures(*last.op.image, model.picture);
  EXPECT_TRUE(samePixels(texture.texture, model.picture))
      << testsupport::comparePictures(texture.texture, model.picture) << " (" << sum << ")";
  EXPECT_EQ(s.counters().picturesInPlace, 5 * pictures.size());
}

}  // namespace
