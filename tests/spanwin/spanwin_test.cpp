/*
 * Checks that one window can be stretched over all screens and later put back where it was. Each
 * test runs on two fakes installed process-wide: the window services supply windows and screens,
 * and the display source answers the multi-monitor question. Enter() yields a token equal to the
 * window's number and the frame it replaces is remembered; Exit() takes that token and uses up the
 * remembered frame. Since such frames outlive a test, teardown has to end remaining spans before
 * it removes the fakes.
 */
#include "spanwin/spanwin.h"

#include <gtest/gtest.h>

#include <memory>

#include "capture/capture.h"
#include "platform/fake_displays.h"
#include "platform/fake_window_services.h"
#include "platform/native_window.h"

namespace {

using platform::DisplayRect;
using platform::FakeDisplays;
using platform::FakeWindowServices;
using platform::FrameRect;
using platform::WindowInfo;

// The right screen starts where the left one ends, so the union is 1920 + 1280 = 3200 wide and as
// high as the taller screen, 1080.
constexpr FrameRect kLeft{0, 0, 1920, 1080}, kRight{1920, 0, 1280, 1024};
constexpr FrameRect kUnion{0, 0, 3200, 1080};

// Fake windows and displays installed process-wide for one test: two screens side by side.
class SpanwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services->setScreens({kLeft, kRight});
    platform::setWindowServices(services);
    capture::setDisplaySource(displays);
  }
  void TearDown() override {
    // Saved frames outlive a test: put back whatever is still spanned.
    for (const WindowInfo& w : services->windows()) platform::qvrSpanExit(w.number);
    // Must follow the exits above, which need the window services to move the windows back.
    platform::setWindowServices(nullptr);
    capture::setDisplaySource(nullptr);
  }
  FrameRect frameOf(int number) { return services->window(number).value().frame; }

  std::shared_ptr<FakeWindowServices> services = std::make_shared<FakeWindowServices>();
  std::shared_ptr<FakeDisplays> displays =
      std::make_shared<FakeDisplays>(std::vector<DisplayRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
};

TEST_F(SpanwinTest, MultiMonitorNeedsMoreThanOneDisplay) {
  EXPECT_TRUE(spanwin::MultiMonitor());
  displays->set({{0, 0, 1920, 1080}});
  EXPECT_FALSE(spanwin::MultiMonitor());
  displays->failList(true);
  EXPECT_FALSE(spanwin::MultiMonitor()) << "an unreadable list counts as no display";
}

TEST_F(SpanwinTest, TheKeyWindowCoversTheUnionAndComesBackToItsFirstFrame) {
  const FrameRect before{100, 200, 800, 600};
  // The key window is deliberately second in the list, so picking the first window would fail the
  // test.
  services->setWindows({{1, true, {5, 5, 50, 50}}, {2, true, before}});
  services->setKeyWindow(2);

  auto token = spanwin::Enter();
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_EQ(*token, 2u);
  EXPECT_EQ(frameOf(2), kUnion);
  EXPECT_EQ(frameOf(1), (FrameRect{5, 5, 50, 50})) << "only the key window moves";

  // A second span (the window moved meanwhile) keeps the frame saved by the first.
  services->setFrame(2, {0, 0, 3000, 1000});
  // If this call saved the current frame again, the exit below would restore 3000 by 1000 and not
  // the original 800 by 600.
  ASSERT_TRUE(spanwin::Enter());
  EXPECT_EQ(frameOf(2), kUnion);

  EXPECT_TRUE(spanwin::Exit(*token));
  EXPECT_EQ(frameOf(2), before);
  EXPECT_FALSE(spanwin::Exit(*token)) << "the saved frame is gone after the exit";
  EXPECT_EQ(frameOf(2), before);
}

TEST_F(SpanwinTest, WithoutAKeyWindowTheFirstWindowSpans) {
  services->setWindows({{4, true, {10, 10, 640, 480}}, {5, true, {20, 20, 640, 480}}});
  auto token = spanwin::Enter();
  ASSERT_TRUE(token);
  EXPECT_EQ(*token, 4u);
  EXPECT_EQ(frameOf(4), kUnion);
}

TEST_F(SpanwinTest, NothingToSpanGivesTheNoWindowError) {
  struct Case {
    const char* what;
    std::vector<WindowInfo> windows;
    std::vector<FrameRect> screens;
  };
  // The last case has a screen in its list, but one without area, which must count the same as
  // having none.
  const Case cases[] = {
      {"no window", {}, {kLeft, kRight}},
      {"no screen", {{1, true, {0, 0, 100, 100}}}, {}},
      {"empty screens", {{1, true, {0, 0, 100, 100}}}, {{0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    services->setWindows(c.windows);
    services->setScreens(c.screens);
    auto token = spanwin::Enter();
    ASSERT_FALSE(token) << c.what;
    EXPECT_EQ(token.error().text(), "spanwin: no key window to span") << c.what;
    // The first case has no window whose frame could be looked up.
    if (!c.windows.empty()) {
      EXPECT_EQ(frameOf(1), c.windows[0].frame) << c.what << ": left where it was";
    }
  }
  platform::setWindowServices(nullptr);
  EXPECT_FALSE(spanwin::Enter()) << "no window services at all";
}

TEST_F(SpanwinTest, ExitForAnUnknownWindowOrOneNeverSpannedChangesNothing) {
  services->setWindows({{1, true, {0, 0, 100, 100}}});
  EXPECT_FALSE(spanwin::Exit(1)) << "never spanned";
  EXPECT_FALSE(spanwin::Exit(9)) << "no such window";
  EXPECT_FALSE(spanwin::Exit(0));
  // Counting calls is stricter than comparing frames: it also catches a write that sets the frame
  // the window already has.
  EXPECT_EQ(services->setFrameCalls(), 0);

  // The window went away while spanned: its exit fails and changes nothing.
  services->setWindows({{7, true, {0, 0, 100, 100}}});
  services->setKeyWindow(7);
  ASSERT_TRUE(spanwin::Enter());
  services->setWindows({});
  EXPECT_FALSE(spanwin::Exit(7));
  // The window returns under the same number at 10 by 10. The exit must restore 100 by 100, which
  // shows that the failed exit did not use up the saved frame.
  services->setWindows({{7, true, {0, 0, 10, 10}}});
  EXPECT_TRUE(spanwin::Exit(7)) << "its saved frame was kept";
  EXPECT_EQ(frameOf(7), (FrameRect{0, 0, 100, 100}));
}

}  // namespace
