/*
 * Checks how displays given as origin and size become rectangles of minimum and maximum corners,
 * one by one and, at index -1, as the union of them all. The fixture installs a fake source that
 * the capture functions read, and each test changes the fake and asks again. The source is shared
 * state, so teardown removes it. Display 0 counts as the main one.
 */
#include "capture/capture.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/fake_displays.h"

namespace capture {
// Readable failure output.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  // It must stand in Rect's own namespace, where GoogleTest's printer finds it by
  // argument-dependent lookup.
  return out << "(" << r.minX << "," << r.minY << ")-(" << r.maxX << "," << r.maxY << ")";
}
}  // namespace capture

namespace {

using capture::Rect;
using platform::DisplayRect;
using platform::FakeDisplays;

// Installs a fake display source for one test and removes it afterwards.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { capture::setDisplaySource(displays); }
  void TearDown() override { capture::setDisplaySource(nullptr); }
  // Shared with the capture code, so a test can go on changing the list after SetUp has installed
  // it.
  std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
};

TEST_F(CaptureTest, OneDisplayIsItsOwnUnion) {
  displays->set({{0, 0, 1440, 900}});
  EXPECT_EQ(capture::DisplayCount(), 1);
  EXPECT_EQ(capture::Bounds(0), (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(capture::Bounds(-1), capture::Bounds(0));
}

TEST_F(CaptureTest, TheUnionSpansDisplaysOnEitherSide) {
  // A second display left of the main one and a little higher, and a third to the right.
  displays->set({{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}, {1920, 0, 2560, 1440}});
  EXPECT_EQ(capture::DisplayCount(), 3);
  // The far corner is origin plus size: -1280 + 1280 = 0 and -200 + 1024 = 824.
  EXPECT_EQ(capture::Bounds(1), (Rect{-1280, -200, 0, 824}));
  EXPECT_EQ(capture::Bounds(-1), (Rect{-1280, -200, 4480, 1440}));
}

TEST_F(CaptureTest, AnIndexOutOfRangeGivesTheMainDisplay) {
  displays->set({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
  // 2 is the first index past the end, and -2 shows that only -1 among these negatives means the
  // union.
  for (int index : {5, 2, -2, 1000}) EXPECT_EQ(capture::Bounds(index), (Rect{0, 0, 1920, 1080})) << index;
}

TEST_F(CaptureTest, UnreadableDisplaysAndLists) {
  displays->set({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {0, 1080, 800, 600}});
  displays->failBounds(1);
  EXPECT_EQ(capture::Bounds(1), Rect{});
  // The bottom is 1080 + 600 = 1680; counting display 1 would have moved the right edge to 3200.
  EXPECT_EQ(capture::Bounds(-1), (Rect{0, 0, 1920, 1680})) << "an unreadable display adds nothing";

  displays = std::make_shared<FakeDisplays>(std::vector<DisplayRect>{{0, 0, 0, 1080}, {1920, 0, 1280, 1024}});
  // Assigning the member alone would leave the old fake installed.
  capture::setDisplaySource(displays);
  EXPECT_EQ(capture::Bounds(0), Rect{}) << "no width: the empty rectangle";
  EXPECT_EQ(capture::Bounds(-1), (Rect{1920, 0, 3200, 1024})) << "the union grows from an empty start";

  displays->failList(true);
  EXPECT_EQ(capture::DisplayCount(), 0);
  // With no list there is no main display to fall back to, so index 0 is empty too.
  EXPECT_EQ(capture::Bounds(0), Rect{});
  EXPECT_EQ(capture::Bounds(-1), Rect{});

  capture::setDisplaySource(nullptr);
  EXPECT_EQ(capture::DisplayCount(), 0);
  EXPECT_EQ(capture::Bounds(-1), Rect{});
}

TEST_F(CaptureTest, PublishedDisplaysAreReadAsPublished) {
  auto published = std::make_shared<platform::PublishedDisplays>();
  capture::setDisplaySource(published);
  EXPECT_EQ(capture::DisplayCount(), 0);
  // Publishing after installation is enough; the source need not be set again.
  published->publish({{0, 0, 1024, 768}, {1024, 0, 1024, 768}});
  EXPECT_EQ(capture::DisplayCount(), 2);
  EXPECT_EQ(capture::Bounds(-1), (Rect{0, 0, 2048, 768}));
}

}  // namespace
