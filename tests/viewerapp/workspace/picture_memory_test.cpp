// What the remote picture costs in memory when a host asks for sizes: the host's payloads go
// through the session engine (a keyed link, its read task, the consent), and the stage draws the
// picture every step with a stand-in for the GPU that keeps its textures in main memory, as a
// software driver does. A size before the host's consent takes nothing; a picture of
// 16384 × 16384 and back to 640 × 480 leaves the process within 64 MiB of where it was; a flood
// of alternating sizes never holds more than the current picture.
//
// Memory is the process's resident set, read in this test's own process (CTest runs every case
// alone). It holds under the address sanitizer: the picture buffers and the stand-in's textures
// take pages of their own (base::PageBuffer), which its allocator never sees, so its quarantine
// neither hides a picture that stays nor keeps one that went; and the sanitizer's shadow, which
// it never gives back, is left out of the figure (testsupport::residentBytes).
#include <algorithm>

#include "support/picture_compare.h"
#include "support/resident_memory.h"
#include "videofeed/videofeed.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/screen_view.h"
#include "wire/codec.h"

namespace viewerapp::testing_window {
namespace {

using testing_support::eventually;
using testing_support::KeyedPipe;

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kSlack = 64 * kMiB;  // what the process may keep after a large picture went
constexpr uint16_t kLargeSide = 16384;
constexpr int64_t kLargeBytes = int64_t(kLargeSide) * kLargeSide * 4;
constexpr int kSmallW = 640, kSmallH = 480;
constexpr int kFloodRounds = 40;

int64_t residentBytes() { return testsupport::residentBytes(); }

std::string mib(int64_t bytes) { return std::to_string(bytes / kMiB) + " MiB"; }

class PictureMemoryTest : public WindowTest {
 protected:
  void SetUp() override {
    app_ = makeApp("10.0.0.5", 9150, services());
    installPipe(*app_, pipe_);
    view_ = makeUI();
    harness_.core().setRenderer(&gpu_);
  }
  void TearDown() override { harness_.core().setRenderer(nullptr); }

  void hostVideo(const std::vector<uint8_t>& payload) {
    pipe_.hostSend(kChannelVideo, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  }
  void hostConsent(const char* state) {
    wire::Msg consent;
    consent.Kind = "consent";
    consent.State = state;
    pipe_.hostSend(kChannelControl, wire::encode(consent));
  }
  // The host's test pattern at 640 × 480: the size, then every tile.
  void hostPattern(int number) {
    pattern_ = videofeed::testPattern(kSmallW, kSmallH, number);
    hostVideo(videofeed::sizePayload(kSmallW, kSmallH));
    for (const auto& tile : videofeed::jpegTilePayloads(pattern_, 64, 100)) hostVideo(tile);
  }
  void frame() {
    harness_.frame([&](gx::Frame& f) { screenPicture(*view_, *app_, f.context()); });
  }
  // Frames until the stage shows the last pattern the host sent.
  bool patternShown() {
    return eventually([&] {
      frame();
      const auto op = app_->scr().imageOp();
      return op.ok && !op.op.blank && testsupport::comparePictures(*op.op.image, pattern_).exact();
    });
  }

  KeyedPipe pipe_;
  std::shared_ptr<App> app_;
  std::unique_ptr<ui> view_;
  gx::Harness harness_{{.size = {960, 540}}};
  gx::CountingRenderer gpu_;
  openh264::RgbaImage pattern_;
};

TEST_F(PictureMemoryTest, ALargePictureAndBackLeavesNothingBehind) {
  const int64_t start = residentBytes();
  ASSERT_GT(start, 0);

  // Before the consent the host's size reaches nothing; the consent after it shows it was read.
  hostVideo(videofeed::sizePayload(kLargeSide, kLargeSide));
  hostConsent("accepted");
  ASSERT_TRUE(eventually([&] { return app_->state() == kStateConnected; }));
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(app_->scr().size().ok) << "a size before the consent made a framebuffer";
  EXPECT_LT(residentBytes() - start, kSlack) << "a size before the consent took " << mib(residentBytes() - start);

  hostPattern(0);
  ASSERT_TRUE(patternShown());
  frame();
  const int64_t shown = residentBytes();
  EXPECT_EQ(gpu_.textureBytes(), int64_t(kSmallW) * kSmallH * 4);

  // One painted tile in the far corner makes the large picture real: its texture, 1 GiB (the
  // snapshot is the back store handed over as it is, whose untouched pages cost nothing).
  hostVideo(videofeed::sizePayload(kLargeSide, kLargeSide));
  auto corner = *openh264::RgbaImage::make(64, 64);
  std::fill(corner.data(), corner.data() + corner.byteSize(), uint8_t(200));
  hostVideo(videofeed::tilePayload(kLargeSide - 64, kLargeSide - 64, videofeed::encodeJpeg(corner, 90)));
  ASSERT_TRUE(eventually([&] {
    frame();
    return gpu_.textureBytes() == kLargeBytes;
  })) << "the large picture was never drawn";
  const int64_t large = residentBytes();
  // The small picture's own buffers go when the large one comes, and the allocator may hand
  // back other pages meanwhile: the large picture's cost is measured within the slack.
  EXPECT_GT(large - shown, kLargeBytes - kSlack) << "the large picture should really cost its memory";

  // Back to the small picture: the large one goes with the first frame that shows the new size.
  hostPattern(1);
  ASSERT_TRUE(patternShown());
  frame();
  EXPECT_EQ(gpu_.textures(), 1u);
  EXPECT_EQ(gpu_.textureBytes(), int64_t(kSmallW) * kSmallH * 4);
  const int64_t after = residentBytes();
  EXPECT_LT(after - shown, kSlack) << "before the large picture " << mib(shown) << ", with it " << mib(large)
                                   << ", after it " << mib(after);
}

TEST_F(PictureMemoryTest, AFloodOfAlternatingSizesHoldsOnlyTheCurrentPicture) {
  hostConsent("accepted");
  hostPattern(0);
  ASSERT_TRUE(patternShown());
  frame();
  const int64_t shown = residentBytes();

  // Sizes alone, large and small by turns, a frame drawn after each as the window would.
  int64_t peak = shown;
  for (int round = 0; round < kFloodRounds; ++round) {
    const bool large = round % 2 == 0;
    const uint16_t side = large ? kLargeSide : 64;
    hostVideo(videofeed::sizePayload(side, side));
    ASSERT_TRUE(eventually([&] {
      frame();
      return app_->scr().size().w == side;
    })) << "round " << round;
    frame();
    ASSERT_LE(gpu_.textures(), 1u) << "round " << round;
    peak = std::max(peak, residentBytes());
    // Stop at the first round that holds more than the slack: a fault here would otherwise grow
    // by gigabytes a round.
    ASSERT_LT(peak - shown, kSlack) << "round " << round << ": " << mib(peak - shown) << " more than before";
  }

  hostPattern(1);
  ASSERT_TRUE(patternShown());
  frame();
  EXPECT_EQ(gpu_.textures(), 1u);
  EXPECT_LT(residentBytes() - shown, kSlack);
}

}  // namespace
}  // namespace viewerapp::testing_window
