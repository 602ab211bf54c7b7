// The fake host's picture: the payloads a plan makes (checked by feeding them to the viewer's own
// framebuffer), the stream's pace on the host's clock, and the plan's bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "fakehost/video_flags.h"
#include "fakehost/video_source.h"
#include "fakehost/video_stream.h"
#include "support/picture_compare.h"
#include "videofeed/h264_feed.h"
#include "viewerapp/screen/screen.h"
#include "viewerapp/screen/video_payload.h"

using namespace std::chrono_literals;

namespace fakehost {
namespace {

using videofeed::Bytes;

// A screen with no image to give yields an empty picture here, so a caller compares against
// nothing instead of reading through a missing image.
openh264::RgbaImage shown(viewerapp::screen& screen) {
  const auto op = screen.imageOp();
  if (!op.ok) return {};
  return testsupport::copyPicture(*op.op.image);
}

// One screen receives each payload for the whole test, so a tile sent once must stay on it until a
// later payload replaces it.
TEST(VideoSource, JpegSendsTheSizeAndEveryTileFirstThenOnlyChangedTiles) {
  VideoPlan plan;
  plan.codec = VideoCodec::Jpeg;
  plan.width = 200;  // not a multiple of the tile: the last column of tiles is narrower
  plan.height = 120;
  plan.tile = 64;
  VideoSource source(plan);
  ASSERT_TRUE(source.ok());
  viewerapp::screen screen;

  const auto first = source.next();
  // 200 = 3 × 64 + 8 makes four columns and 120 = 64 + 56 makes two rows: eight tiles, nine
  // payloads with the size in front.
  ASSERT_EQ(first.size(), 1u + 4 * 2) << "the size, then 4 × 2 tiles";
  EXPECT_EQ(first[0], videofeed::sizePayload(200, 120));
  for (const Bytes& payload : first) screen.onFrame(payload);
  EXPECT_EQ(screen.codecName(), "JPEG");
  // pictureAt takes only the plan and a number, so the reference does not depend on what the
  // source has sent.
  EXPECT_TRUE(testsupport::comparePictures(shown(screen), VideoSource::pictureAt(plan, 0)).exact());

  for (int n = 1; n < 4; ++n) {
    const auto later = source.next();
    EXPECT_GT(later.size(), 0u) << "picture " << n;
    // Eight would be the full set of tiles again.
    EXPECT_LT(later.size(), 8u) << "picture " << n << ": only the changed tiles";
    for (const Bytes& payload : later) {
      auto parsed = viewerapp::parseVideoPayload(payload);
      ASSERT_TRUE(parsed);
      EXPECT_TRUE(std::holds_alternative<viewerapp::jpegTilePayload>(*parsed)) << "no second size message";
      screen.onFrame(payload);
    }
    // The whole picture is compared, not just the tiles that arrived: a changed tile the source
    // left out would still show the picture before and fail here.
    const auto d = testsupport::comparePictures(shown(screen), VideoSource::pictureAt(plan, n));
    EXPECT_TRUE(d.exact()) << "picture " << n << " " << d;
  }
  // Counts pictures, not payloads: the first one and the three of the loop.
  EXPECT_EQ(source.made(), 4);
}

TEST(VideoSource, H264SendsTheConfigurationOnceAndFramesWithoutParameterSets) {
  VideoPlan plan;
  plan.codec = VideoCodec::H264;
  plan.width = 320;
  plan.height = 192;
  VideoSource source(plan);
  ASSERT_TRUE(source.ok());
  viewerapp::screen screen;

  const auto first = source.next();
  ASSERT_EQ(first.size(), 2u);
  // std::get throws when the payload is of another kind, so this line also checks that the
  // configuration comes before the frame.
  const auto config = std::get<viewerapp::h264ConfigPayload>(*viewerapp::parseVideoPayload(first[0]));
  EXPECT_EQ(config.width, 320);
  EXPECT_EQ(config.height, 192);
  for (auto unit : videofeed::splitAnnexB(config.config)) {
    // In H.264, unit type 7 is a sequence parameter set and 8 a picture parameter set.
    const int type = videofeed::nalType(unit);
    EXPECT_TRUE(type == 7 || type == 8) << "parameter sets only, got unit type " << type;
  }
  const auto key = std::get<viewerapp::h264FramePayload>(*viewerapp::parseVideoPayload(first[1]));
  EXPECT_TRUE(key.keyFrame);
  for (auto unit : videofeed::splitAnnexB(key.accessUnit)) {
    const int type = videofeed::nalType(unit);
    EXPECT_NE(type, 7) << "the viewer puts the configuration in front itself";
    EXPECT_NE(type, 8);
  }
  // Both go in, in order: the frame cannot be decoded without the parameter sets sent ahead of it.
  for (const Bytes& payload : first) screen.onFrame(payload);
  EXPECT_EQ(screen.codecName(), "H.264");

  // These frames are not key frames and build on earlier ones, so each must reach the screen, in
  // order, before its picture can be compared.
  for (int n = 1; n < 5; ++n) {
    const auto later = source.next();
    ASSERT_EQ(later.size(), 1u) << "picture " << n << ": one frame, no configuration";
    EXPECT_FALSE(std::get<viewerapp::h264FramePayload>(*viewerapp::parseVideoPayload(later[0])).keyFrame);
    screen.onFrame(later[0]);
    const auto d = testsupport::comparePictures(shown(screen), VideoSource::pictureAt(plan, n));
    // Held to close(), where the JPEG test asks for exact(). The looser match is why the check
    // against picture n - 1 follows.
    EXPECT_TRUE(d.close()) << "picture " << n << " " << d;
    // Far from the picture before: a picture that did not arrive would show.
    EXPECT_FALSE(testsupport::comparePictures(shown(screen), VideoSource::pictureAt(plan, n - 1)).close());
  }
}

// Records what a stream sends and notes, for a test on another thread.
struct StreamRecord {
  // Guards payloads and events, which the stream's callbacks fill while the test reads them.
  std::mutex mutex;
  std::vector<Bytes> payloads;
  std::vector<std::string> events;
  // Atomic because the send callback reads it before it takes the mutex.
  std::atomic<bool> failSends{false};

  // The callbacks from send() and note() keep a pointer to this record, so it must outlive the
  // stream. The tests declare the record first, which destroys it last.
  VideoStream::Send send() {
    return [this](std::span<const uint8_t> payload) -> base::Status {
      if (failSends) return base::fail("link down");
      std::lock_guard lock(mutex);
      // Copied, since the span only views bytes the sender owns.
      payloads.emplace_back(payload.begin(), payload.end());
      return base::ok();
    };
  }
  VideoStream::Note note() {
    return [this](std::string event, std::string detail) {
      std::lock_guard lock(mutex);
      // note("video stopped", "link down") is stored as "video stopped: link down"; an empty
      // detail adds no colon.
      events.push_back(event + (detail.empty() ? "" : ": " + detail));
    };
  }
  // Counts the notes, not the payloads, because one picture can take several payloads. It locks
  // the mutex itself, so never call it, or has(), with the mutex held.
  size_t pictures() {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                             [](const std::string& e) { return e.starts_with("video picture"); }));
  }
  bool has(const std::string& prefix) {
    std::lock_guard lock(mutex);
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  }
};

// Polls every 2 ms for at most 10 s of real time.
template <class Pred>
bool soon(Pred pred) {
  for (int i = 0; i < 5000 && !pred(); ++i) std::this_thread::sleep_for(2ms);
  // Asked once more after the loop, so a condition met during the last sleep still counts. The
  // predicate therefore has to bear repeated calls.
  return pred();
}

TEST(VideoStream, PacesPicturesOnTheHostsClockAndEndsAfterThePlan) {
  base::ManualClock clock;
  StreamRecord record;
  VideoPlan plan;
  plan.codec = VideoCodec::Jpeg;
  plan.width = 64;
  plan.height = 32;
  // Ten a second puts the pictures 100 ms apart: due at 0, 100 and 200 ms on the manual clock,
  // which moves only through advance().
  plan.fps = 10;
  plan.pictures = 3;
  VideoStream stream(plan, clock, record.send(), record.note());

  ASSERT_TRUE(soon([&] { return record.pictures() == 1; })) << "the first picture goes at once";
  // Real time, to give the stream a chance to send too early. That nothing happens cannot be
  // polled for, so the test waits and then looks.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(record.pictures(), 1u) << "the next waits for the host's clock";
  clock.advance(99ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(record.pictures(), 1u) << "not before 100 ms";
  clock.advance(1ms);
  ASSERT_TRUE(soon([&] { return record.pictures() == 2; }));
  // Reaches 200 ms. The third picture and the end both follow from this one step, with no further
  // advance.
  clock.advance(100ms);
  ASSERT_TRUE(soon([&] { return record.has("video done"); }));
  EXPECT_EQ(record.pictures(), 3u);
  // Taken after the last pictures() call, which would deadlock under it. Declared after the
  // stream, it is released before the stream is destroyed.
  std::lock_guard lock(record.mutex);
  EXPECT_EQ(record.events.front(), "video started: " + describe(plan));
  EXPECT_EQ(record.events.back(), "video done: 3 pictures");
  EXPECT_EQ(record.payloads.front(), videofeed::sizePayload(64, 32));
}

TEST(VideoStream, StopsOnAFailedSendAndWhenDestroyed) {
  base::ManualClock clock;
  VideoPlan plan;
  plan.codec = VideoCodec::Jpeg;
  plan.width = 32;
  plan.height = 32;
  {
    StreamRecord record;
    // Set before the stream exists, because the first picture is sent without waiting for the
    // clock.
    record.failSends = true;
    VideoStream stream(plan, clock, record.send(), record.note());
    ASSERT_TRUE(soon([&] { return record.has("video stopped: link down"); }));
    EXPECT_EQ(record.pictures(), 0u);
  }
  // Streaming for ever (no picture count): destroying the stream ends its wait on the clock.
  StreamRecord record;
  // Held by pointer so that the test picks the moment of destruction and can read the record
  // afterwards.
  auto stream = std::make_unique<VideoStream>(plan, clock, record.send(), record.note());
  ASSERT_TRUE(soon([&] { return record.pictures() == 1; }));
  // The clock is never advanced in this test, so the second picture never falls due; reset() has
  // to return all the same.
  stream.reset();
  EXPECT_FALSE(record.has("video done"));

  // A plan out of bounds never starts.
  plan.fps = 0;
  StreamRecord refused;
  // Construction still succeeds: the refusal arrives as a note, with the plan's error as its
  // detail.
  VideoStream bad(plan, clock, refused.send(), refused.note());
  ASSERT_TRUE(soon([&] { return refused.has("video stopped: fakehost: video rate 0"); }));
}

TEST(VideoPlanTest, FlagsAndBounds) {
  struct Case {
    VideoFlags flags;
    bool ok;
  };
  // Starts from flags that are accepted and applies one change, so a refused case fails for that
  // change alone.
  auto with = [](auto change) {
    VideoFlags flags;
    flags.codec = "jpeg";
    change(flags);
    return flags;
  };
  // Sizes read as width x height, so "0x10" is a width of 0, not a hexadecimal number. The first
  // case leaves every flag at its default.
  const Case cases[] = {
      {VideoFlags{}, true},
      {with([](VideoFlags& f) { f.codec = "none"; }), true},
      {with([](VideoFlags& f) { f.codec = "h264"; f.size = "1280x720"; f.fps = 30; }), true},
      {with([](VideoFlags& f) { f.codec = "vp8"; }), false},
      {with([](VideoFlags& f) { f.size = "640"; }), false},
      {with([](VideoFlags& f) { f.size = "0x10"; }), false},
      {with([](VideoFlags& f) { f.size = "4097x10"; }), false},
      {with([](VideoFlags& f) { f.size = "axb"; }), false},
      {with([](VideoFlags& f) { f.fps = 0; }), false},
      {with([](VideoFlags& f) { f.fps = 121; }), false},
      {with([](VideoFlags& f) { f.pictures = -1; }), false},
      {with([](VideoFlags& f) { f.tile = 4; }), false},
      {with([](VideoFlags& f) { f.quality = 0; }), false},
      {with([](VideoFlags& f) { f.quality = 101; }), false},
  };
  for (const Case& c : cases) {
    auto plan = videoPlanFrom(c.flags);
    EXPECT_EQ(plan.has_value(), c.ok) << c.flags.codec << " " << c.flags.size << " fps " << c.flags.fps << " tile "
                                      << c.flags.tile << " quality " << c.flags.quality
                                      << (plan ? "" : ": " + plan.error().text());
  }
  auto streams = videoPlanFrom(VideoFlags{});
  ASSERT_TRUE(streams);
  EXPECT_EQ(describe(*streams), "jpeg 640x360 @10/s, until the end, tiles of 64 at quality 100 4:4:4")
      << "a host started by hand streams its pattern unless asked not to";
  // Only size and count are changed; the rate, tile and quality in the text below come from the
  // defaults.
  auto plan = videoPlanFrom(with([](VideoFlags& f) { f.size = "320x200"; f.pictures = 5; }));
  ASSERT_TRUE(plan);
  EXPECT_EQ(describe(*plan), "jpeg 320x200 @10/s, 5 pictures, tiles of 64 at quality 100 4:4:4");
}

}  // namespace
}  // namespace fakehost
