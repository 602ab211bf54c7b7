// The platform stand-ins over real GLFW windows: what other threads read, frames set from
// another thread, the pointer, the manual window move, and what is left once windows and the
// toolkit are gone. Expects one screen of 1280 x 800 and no window manager (scripts/xvfb-test).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "capture/capture.h"
#include "gx/window.h"
#include "gx/window_move.h"
#include "platform/native_window.h"
#include "winplace/winplace.h"
#include "x11_pointer.h"

namespace wingeom {
// Declared in the type's own namespace, so argument-dependent lookup finds it when a failed
// expectation prints a value.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.minX << "," << r.minY << ")-(" << r.maxX << "," << r.maxY << ")";
}
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << "," << p.y << ")"; }
}  // namespace wingeom

namespace {

using namespace std::chrono_literals;
using winplace::Rect;

constexpr int kScreenW = 1280, kScreenH = 800;

// GoogleTest builds a new fixture for each test, so every test starts with its own App and no
// windows left from the one before.
class GlfwPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test): " << app.error().text();
    const auto monitors = app.monitors();
    if (monitors.size() != 1 || monitors[0].size != gx::Point{kScreenW, kScreenH})
      GTEST_SKIP() << "expects one 1280 x 800 screen";
    // winplace keeps what is installed here outside the fixture, and its free functions such as
    // frame() and pointer() then answer from this app.
    winplace::install(app.windowServices(), app.displays());
  }
  // Runs before the fixture's members are destroyed, and also after a skipped SetUp, so winplace
  // lets go of the services while app still exists.
  void TearDown() override { winplace::install(nullptr, nullptr); }

  // Opens an undecorated 400 x 300 window and runs the loop until it reports the place asked for.
  // On failure it records the error and returns null, so callers assert the pointer before using
  // it.
  gx::Window* open(bool visible, gx::Point at) {
    auto w = app.open({.title = "platform", .widthDp = 400, .heightDp = 300, .decorated = false, .visible = visible},
                      {.frame = [](gx::Frame&) {}});
    if (!w) {
      ADD_FAILURE() << w.error().text();
      return nullptr;
    }
    (*w)->setPosition(at);
    pump([&] { return (*w)->position() == at; });
    return *w;
  }
  // Runs the loop until done() holds: at most 200 passes of up to 20 ms.
  bool pump(const std::function<bool()>& done) {
    // The condition is tested before each pass, so one that already holds runs no pass. The waits
    // add up to about 4 s (200 × 20 ms), and the check after the loop counts what the last pass
    // changed.
    for (int pass = 0; pass < 200; ++pass) {
      if (done()) return true;
      app.runOnce(std::chrono::steady_clock::now() + 20ms);
    }
    return done();
  }

  gx::App app;
};

TEST_F(GlfwPlatformTest, OtherThreadsSeeTheWindowsAndScreens) {
  gx::Window* main = open(true, {100, 50});
  gx::Window* hidden = open(false, {600, 400});
  ASSERT_TRUE(main && hidden);
  ASSERT_NE(main->number(), hidden->number());
  EXPECT_GT(main->number(), 0);
  auto services = app.windowServices();
  // Both windows must have reached the snapshot before another thread reads it.
  ASSERT_TRUE(pump([&] { return services->windows().size() == 2; }));

  // Read from another thread: the snapshot the loop keeps.
  std::vector<platform::WindowInfo> windows;
  std::vector<platform::FrameRect> screens;
  int displayCount = 0;
  capture::Rect display;
  std::thread reader([&] {
    windows = services->windows();
    screens = services->screens();
    displayCount = capture::DisplayCount();
    display = capture::Bounds(0);
  });
  // The loop does not run during this join, so the reads have to be answered without it; one that
  // waited for the loop would hang here.
  reader.join();
  ASSERT_EQ(windows.size(), 2u);
  // The frame's y counts up from the screen's bottom: the window's lower edge is 50 + 300 = 350
  // below the top, which leaves 800 - 350 = 450.
  EXPECT_EQ(windows[0], (platform::WindowInfo{main->number(), true, {100, kScreenH - 350.0, 400, 300}}))
      << "bottom-left frame of the window at (100, 50)";
  EXPECT_EQ(windows[1].number, hidden->number());
  EXPECT_FALSE(windows[1].visible);
  EXPECT_EQ(screens, (std::vector<platform::FrameRect>{{0, 0, kScreenW, kScreenH}}));
  EXPECT_EQ(displayCount, 1);
  EXPECT_EQ(display, (capture::Rect{0, 0, kScreenW, kScreenH}));

  // The only visible window reads in top-left coordinates.
  EXPECT_EQ(winplace::frame(), (Rect{100, 50, 500, 350}));
  EXPECT_EQ(winplace::Screens(), (std::vector<Rect>{{0, 0, kScreenW, kScreenH}}));

  // The key window is the one that takes the keyboard.
  gx::Window* third = open(true, {700, 300});
  ASSERT_TRUE(third);
  third->raise();
  EXPECT_TRUE(pump([&] { return services->keyWindow() == third->number(); })) << services->keyWindow();
  main->raise();
  EXPECT_TRUE(pump([&] { return services->keyWindow() == main->number(); })) << services->keyWindow();
}

TEST_F(GlfwPlatformTest, MoveFromAnotherThreadRunsOnTheLoop) {
  gx::Window* main = open(true, {100, 50});
  ASSERT_TRUE(main);
  const winplace::Window window(main->owningThread());
  std::atomic<bool> finished{false};
  // Starts as a failure, so a task that never stores its result cannot pass for a successful move.
  base::Status moved = base::fail("not run");
  std::optional<Rect> readBack;
  std::thread task([&] {
    // The edges also change the size: 700 - 200 = 500 wide and 470 - 120 = 350 high, from 400 x
    // 300.
    moved = window.Move(Rect{200, 120, 700, 470});
    readBack = window.Frame();
    finished = true;
  });
  // The loop has to turn while the task waits for its move, so pump comes before join. After the
  // join, moved and readBack can be read here without a lock.
  const bool done = pump([&] { return finished.load(); });
  task.join();
  ASSERT_TRUE(done);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(main->position(), (gx::Point{200, 120}));
  EXPECT_EQ(readBack, (Rect{200, 120, 700, 470}));
  EXPECT_EQ(winplace::frame(), (Rect{200, 120, 700, 470}));

  // A second visible window: nothing to place.
  gx::Window* second = open(true, {900, 500});
  ASSERT_TRUE(second);
  // Called from the loop's own thread, so it has to return without a pump. With two visible
  // windows it is refused with kNoWindowToPlace, and the first window stays where it was.
  const base::Status refused = window.Move(Rect{0, 0, 500, 400});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(winplace::kNoWindowToPlace));
  EXPECT_EQ(main->position(), (gx::Point{200, 120}));
}

TEST_F(GlfwPlatformTest, PointerAndManualMove) {
  testx11::Pointer pointer;
  ASSERT_TRUE(pointer.ok());
  gx::Window* main = open(true, {200, 120});
  ASSERT_TRUE(main);
  pointer.moveTo(300, 200);
  ASSERT_TRUE(pump([&] { return winplace::pointer() == winplace::Point{300, 200}; })) << winplace::pointer();
  EXPECT_EQ(winplace::Focused(), 0);
  EXPECT_EQ(main->pointerOnScreen(), (gx::PointF{300, 200}));

  gx::WindowMover mover;
  // The press fixes the pointer's offset inside the window: (300 - 200, 200 - 120) = (100, 80).
  // Each drag puts the window at pointer minus offset, so (350, 260) gives (250, 180) and (180,
  // 90) gives (80, 10).
  mover.press(*main);
  pointer.moveTo(350, 260);
  mover.drag(*main);
  EXPECT_EQ(main->position(), (gx::Point{250, 180}));
  pointer.moveTo(180, 90);  // back past the start: left and up
  mover.drag(*main);
  EXPECT_EQ(main->position(), (gx::Point{80, 10}));
  mover.release();
  pointer.moveTo(600, 600);
  mover.drag(*main);
  EXPECT_EQ(main->position(), (gx::Point{80, 10})) << "released: the window stays";
}

TEST_F(GlfwPlatformTest, NothingRunsForAWindowThatIsGone) {
  gx::Window* main = open(true, {100, 50});
  gx::Window* other = open(true, {700, 50});
  ASSERT_TRUE(main && other);
  // The thread handle and the number are taken before close(), because other must not be used once
  // the loop has destroyed the window.
  auto otherThread = other->owningThread();
  const int otherNumber = other->number();
  other->close();
  ASSERT_TRUE(pump([&] { return app.windowCount() == 1; }));
  bool ran = false;
  // Run must drop the task and return, not keep it for a window that no longer exists.
  otherThread->Run([&] { ran = true; });
  EXPECT_FALSE(ran) << "the window was destroyed";
  EXPECT_EQ(app.windowServices()->window(otherNumber), std::nullopt);
  EXPECT_FALSE(app.windowServices()->setFrame(otherNumber, {0, 0, 100, 100}));
  EXPECT_EQ(winplace::frame(), (Rect{100, 50, 500, 350})) << "the main window is alone again";
}

// A plain TEST instead of the fixture, because the App has to be destroyed halfway through. The
// shared pointers outlive it and must then give empty answers.
TEST(GlfwPlatformGone, EverythingReadsEmptyOnceTheToolkitStopped) {
  std::shared_ptr<platform::WindowServices> services;
  std::shared_ptr<const platform::Displays> displays;
  std::shared_ptr<platform::OnOwningThread> owner;
  {
    gx::App app;
    if (!app.ok()) GTEST_SKIP() << "no display can be opened (run under scripts/xvfb-test)";
    auto w = app.open({.title = "gone", .widthDp = 200, .heightDp = 100, .decorated = false}, {});
    ASSERT_TRUE(w);
    services = app.windowServices();
    displays = app.displays();
    owner = (*w)->owningThread();
    EXPECT_EQ(services->windows().size(), 1u);
  }
  EXPECT_TRUE(services->windows().empty());
  EXPECT_TRUE(services->screens().empty());
  EXPECT_EQ(displays->count(), 0);
  EXPECT_FALSE(services->setFrame(1, {0, 0, 100, 100}));
  // From another thread too: the stopped loop releases the caller at once.
  bool ran = false;
  // The join returns only if Run does, so a caller left waiting for the stopped loop would hang
  // the test here.
  std::thread([&] { owner->Run([&] { ran = true; }); }).join();
  EXPECT_FALSE(ran);
}

}  // namespace
