/*
 * Checks the window and mouse functions against fake services, chiefly the change between the
 * platform's coordinates, with y growing upwards from the primary screen's bottom, and top-left
 * coordinates with y growing downwards. The conversion is top = 900 − (y + height) in both
 * directions, using the primary screen's height. The services are installed globally, so the
 * fixture sets them before each test and removes them afterwards. Reading or setting a frame needs
 * exactly one visible window.
 */
#include "platform/native_window.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/fake_window_services.h"

namespace {

using platform::FakeWindowServices;
using platform::FrameRect;
using platform::WindowInfo;

struct Frame {
  // The -1 defaults let a test see whether a failed read wrote anything to its outputs.
  int32_t x = -1, y = -1, width = -1, height = -1;
  bool operator==(const Frame&) const = default;
};

int readFrame(Frame& f) { return platform::qvrWindowFrame(&f.x, &f.y, &f.width, &f.height); }

// Installs fake services (a primary screen 900 points high) for one test.
class NativeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services->setScreens({{0, 0, 1440, 900}, {1440, -180, 1920, 1080}});
    platform::setWindowServices(services);
  }
  void TearDown() override { platform::setWindowServices(nullptr); }
  std::shared_ptr<FakeWindowServices> services = std::make_shared<FakeWindowServices>();
};

TEST_F(NativeWindowTest, ReadsTheOnlyVisibleWindowInTopLeftCoordinates) {
  services->setWindows({{1, false, {0, 0, 50, 50}}, {2, true, {100, 200, 800, 600}}, {3, false, {5, 5, 5, 5}}});
  Frame f;
  ASSERT_EQ(readFrame(f), 1);
  // The window's top edge is at 200 + 600 = 800, so it lies 900 − 800 = 100 below the top of the
  // screen.
  EXPECT_EQ(f, (Frame{100, 100, 800, 600}));

  services->setWindows({{2, true, {100.5, 199.5, 799.5, 600.4}}});
  ASSERT_EQ(readFrame(f), 1);
  // The top is 900 − (199.5 + 600.4) = 100.1, which rounds to 100, while 100.5 becomes 101 and
  // 799.5 becomes 800.
  EXPECT_EQ(f, (Frame{101, 100, 800, 600})) << "each value rounded on its own, halves away from zero";
}

TEST_F(NativeWindowTest, NoSingleVisibleWindowMeansNoFrame) {
  struct Case {
    const char* what;
    std::vector<WindowInfo> windows;
  };
  const Case cases[] = {
      {"no windows", {}},
      {"none visible", {{1, false, {0, 0, 50, 50}}}},
      {"a detached window beside the main one", {{1, true, {0, 0, 50, 50}}, {2, true, {100, 100, 50, 50}}}},
  };
  for (const Case& c : cases) {
    services->setWindows(c.windows);
    Frame f;
    EXPECT_EQ(readFrame(f), 0) << c.what;
    EXPECT_EQ(f, Frame{}) << c.what << ": outputs left alone";
    EXPECT_EQ(platform::qvrSetWindowFrame(10, 10, 500, 400), 0) << c.what;
  }
  // The refusals must happen before the services are asked to move anything.
  EXPECT_EQ(services->setFrameCalls(), 0);
}

TEST_F(NativeWindowTest, SetsTheFrameInPlatformCoordinates) {
  services->setWindows({{7, true, {0, 0, 50, 50}}, {8, false, {0, 0, 50, 50}}});
  ASSERT_EQ(platform::qvrSetWindowFrame(100, 100, 800, 600), 1);
  // Setting uses the same flip: 900 − (100 + 600) = 200 is the bottom edge the platform gets.
  EXPECT_EQ(services->window(7)->frame, (FrameRect{100, 200, 800, 600}));
  Frame f;
  ASSERT_EQ(readFrame(f), 1);
  EXPECT_EQ(f, (Frame{100, 100, 800, 600})) << "what was set reads back";

  services->failSetFrame(true);
  EXPECT_EQ(platform::qvrSetWindowFrame(0, 0, 800, 600), 0);
}

TEST_F(NativeWindowTest, MouseInTopLeftCoordinates) {
  services->setMouse({300.5, 899.5});
  int32_t x = -1, y = -1;
  platform::qvrMouse(&x, &y);
  EXPECT_EQ(x, 301);
  // The distance from the top is 900 − 899.5 = 0.5, and the half rounds up to 1.
  EXPECT_EQ(y, 1);
  services->setMouse({2000, 800});  // on the second screen, above the primary's top
  platform::qvrMouse(&x, &y);
  EXPECT_EQ(x, 2000);
  // The primary screen's height counts even for a point on the other screen: 900 − 800 = 100.
  EXPECT_EQ(y, 100);
}

TEST(NativeWindow, WithoutServicesThereIsNothing) {
  platform::setWindowServices(nullptr);
  Frame f;
  EXPECT_EQ(readFrame(f), 0);
  EXPECT_EQ(platform::qvrSetWindowFrame(0, 0, 100, 100), 0);
  int32_t x = -1, y = -1;
  platform::qvrMouse(&x, &y);
  // Without services the outputs are set to 0 instead of being left at -1.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

}  // namespace
