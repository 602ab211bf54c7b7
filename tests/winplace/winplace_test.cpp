/*
 * Checks window placement in three parts: reading and setting a frame, remembering and restoring
 * it through a geometry store, and choosing a first size. The fixture installs fake window
 * services and displays before a test and uninstalls them afterwards, so the free functions and
 * Window work on the same fakes that the test arranges. Expected rectangles have their origin at
 * the top left, while the fakes hold bottom-left frames measured against the 900-point primary. A
 * Window does its work through the owner it was given, so a test can swap the owner to make that
 * work run, fail or not happen.
 */
#include "winplace/winplace.h"

#include "winplace/fixture.h"

namespace {

using winplace::Rect;
using winplacetest::NeverRuns;
using winplacetest::PlacementTest;

TEST_F(PlacementTest, ScreensAndTheOneUnderTheMouse) {
  // Rectangles hold edges, not sizes: the second screen starts at 1440 and is 1920 wide, so its
  // right edge is 3360.
  EXPECT_EQ(winplace::Screens(), (std::vector<Rect>{{0, 0, 1440, 900}, {1440, 0, 3360, 1080}}));
  struct Case {
    int x, y, focused;
  };
  // A screen's left edge belongs to it, so x 1440 is on the second screen, and y 1000 lies below
  // the 900-high primary. The last two points are on no screen and fall back to index 0.
  const Case cases[] = {{100, 100, 0}, {1440, 1000, 1}, {5000, 10, 0}, {-1, -1, 0}};
  for (const Case& c : cases) {
    mouseAt(c.x, c.y);
    EXPECT_EQ(winplace::Focused(), c.focused) << c.x << "," << c.y;
  }
  // The screen of zero width is dropped, so the one after it moves up to index 1.
  displays->set({{0, 0, 1440, 900}, {1440, 0, 0, 1080}, {3000, 0, 800, 600}});
  EXPECT_EQ(winplace::Screens(), (std::vector<Rect>{{0, 0, 1440, 900}, {3000, 0, 3800, 600}})) << "empty ones skipped";
  // A failed display query gives an empty list, the same as having no screens.
  displays->failList(true);
  EXPECT_TRUE(winplace::Screens().empty());
}

TEST_F(PlacementTest, FrameAndMoveConvertPlatformCoordinates) {
  // On a primary 900 points high, a platform frame at (100, 200) of 800 x 600 ...
  services->setWindows({{1, true, {100, 200, 800, 600}}});
  // The top edge is 900 - (200 + 600) = 100 and the bottom edge is 900 - 200 = 700.
  EXPECT_EQ(winplace::frame(), (Rect{100, 100, 900, 700}));
  // ... and setting that frame gives back the same platform frame.
  services->setWindows({{1, true, {0, 0, 10, 10}}});
  ASSERT_TRUE(winplace::move(Rect{100, 100, 900, 700}));
  EXPECT_EQ(services->window(1)->frame, (platform::FrameRect{100, 200, 800, 600}));
}

TEST_F(PlacementTest, ErrorsSayWhatWentWrong) {
  struct Case {
    const char* what;
    std::vector<platform::WindowInfo> windows;
    std::shared_ptr<platform::OnOwningThread> owner;
    Rect target;
    const base::Error* want;
    const char* text;
  };
  const auto neverRuns = std::make_shared<NeverRuns>();
  const std::vector<platform::WindowInfo> one{{1, true, {0, 0, 800, 600}}};
  const std::vector<platform::WindowInfo> two{{1, true, {0, 0, 800, 600}}, {2, true, {50, 50, 800, 600}}};
  // The empty rectangle has both x edges at 100. The null owner makes the window invalid, which is
  // reported differently from a valid window whose loop drops the function.
  const Case cases[] = {
      {"empty rectangle", one, owner, {100, 100, 100, 700}, &winplace::kEmptyRectangle,
       "winplace: refusing to move a window to an empty rectangle"},
      {"a second visible window", two, owner, {100, 100, 900, 700}, &winplace::kNoWindowToPlace,
       "winplace: no window to place"},
      {"no window at all", {}, owner, {100, 100, 900, 700}, &winplace::kNoWindowToPlace, "winplace: no window to place"},
      {"an invalid window", one, nullptr, {100, 100, 900, 700}, &winplace::kNotOnScreen,
       "winplace: no window of ours is on screen"},
      {"a loop that never ran it", one, neverRuns, {100, 100, 900, 700}, &winplace::kLoopNeverRan,
       "winplace: the window loop never ran the placement — the window is closing, or its toolkit stopped hopping"},
  };
  for (const Case& c : cases) {
    services->setWindows(c.windows);
    const winplace::Window window(c.owner, store);
    const base::Status moved = window.Move(c.target);
    ASSERT_FALSE(moved) << c.what;
    EXPECT_TRUE(moved.error().is(*c.want)) << c.what;
    EXPECT_EQ(moved.error().text(), c.text) << c.what;
  }
  // None of the failures above got as far as setting a frame.
  EXPECT_EQ(services->setFrameCalls(), 0);
}

TEST_F(PlacementTest, WindowFrameRunsOnTheOwningThread) {
  showOneWindow({200, 100, 1240, 808});
  const winplace::Window window(owner, store);
  EXPECT_EQ(window.Frame(), (Rect{200, 100, 1240, 808}));
  // One Frame call hops to the owner once.
  EXPECT_EQ(owner->runs, 1);
  EXPECT_EQ(winplace::Window().Frame(), std::nullopt) << "invalid";
  EXPECT_EQ(winplace::Window(std::make_shared<NeverRuns>(), store).Frame(), std::nullopt);
  services->setWindows({{1, true, {0, 0, 800, 0}}});
  EXPECT_EQ(window.Frame(), std::nullopt) << "no height: no frame";
}

TEST_F(PlacementTest, RememberRecordsTheFrameOfAKnownName) {
  showOneWindow({200, 100, 1240, 808});
  const winplace::Window window(owner, store);
  window.Remember("viewer");
  EXPECT_EQ(store.Get("viewer"), std::nullopt) << "no record yet: the frame alone is not kept";
  // This record has a size but no frame, which is enough for the next Remember to add one.
  store.Put("viewer", {.W = 1040, .H = 708, .Mode = "windowed"});
  window.Remember("viewer");
  EXPECT_EQ(store.Get("viewer")->Frame(), (Rect{200, 100, 1240, 808}));
  // A detached window beside it: nothing can be read, the record stays.
  services->setWindows({{1, true, {0, 0, 800, 600}}, {2, true, {50, 50, 800, 600}}});
  window.Remember("viewer");
  EXPECT_EQ(store.Get("viewer")->Frame(), (Rect{200, 100, 1240, 808}));
}

TEST_F(PlacementTest, RestoreGoesToTheRememberedFrameOrTheCentre) {
  const char* placedOnSecond = R"({"viewer": {"w": 1040, "h": 680, "x": 1600, "y": 50, "pw": 1040, "ph": 708}})";
  struct Case {
    const char* what;
    const char* file;
    int mouseX;
    std::optional<Rect> want;
  };
  // The remembered frame takes its size from pw and ph, not w and h: 1600 + 1040 = 2640 and 50 +
  // 708 = 758. Without a usable frame the window gets four fifths of the screen, centred, and the
  // remembered 1040 x 680 is not used. On the second screen that is 1536 x 864, with left edge
  // 1440 + (1920 - 1536) / 2 = 1632 and top edge (1080 - 864) / 2 = 108.
  const Case cases[] = {
      {"remembered frame on a connected screen", placedOnSecond, 100, Rect{1600, 50, 2640, 758}},
      {"a size without a frame: centred on the screen under the mouse", R"({"viewer": {"w": 1040, "h": 680}})", 2000,
       Rect{1632, 108, 3168, 972}},
      {"nothing remembered", nullptr, 100, Rect{144, 90, 1296, 810}},
      {"a frame off every screen", R"({"viewer": {"w": 1040, "h": 680, "x": 9000, "y": 50, "pw": 1040, "ph": 708}})",
       100, Rect{144, 90, 1296, 810}},
  };
  for (const Case& c : cases) {
    // A case without a file must not find the one written by the case before it.
    std::filesystem::remove(temp.file("ZVN/windows.json"));
    if (c.file) writeStore(c.file);
    wingeom::Store fresh(wingeom::Store::atPath(temp.file("ZVN/windows.json")));
    showOneWindow({0, 0, 640, 480});
    mouseAt(c.mouseX, 300);
    EXPECT_EQ(winplace::Window(owner, fresh).Restore("viewer"), c.want) << c.what;
    EXPECT_EQ(windowFrame(), c.want.value_or(Rect{0, 0, 640, 480})) << c.what;
  }
}

TEST_F(PlacementTest, RestoreNeverReusesAFrameStoredDuringAFreshRun) {
  const winplace::Window window(owner, store);
  // The record is put after the store and the window were made, with no store file written first.
  // Its frame fits the second screen, yet the window is still centred on the primary.
  store.Put("viewer", {.W = 1040, .H = 680, .X = 1600, .Y = 50, .PW = 1040, .PH = 708});
  showOneWindow({0, 0, 640, 480});
  EXPECT_EQ(window.Restore("viewer"), (Rect{144, 90, 1296, 810}));
}

TEST_F(PlacementTest, RestoreFailsWithoutAPlaceOrAWindow) {
  writeStore(R"({"viewer": {"w": 1040, "h": 680, "x": 100, "y": 50, "pw": 1040, "ph": 708}})");
  // A detached window open beside the main one: nothing is read or set.
  services->setWindows({{1, true, {0, 0, 800, 600}}, {2, true, {50, 50, 800, 600}}});
  EXPECT_EQ(winplace::Window(owner, store).Restore("viewer"), std::nullopt);
  EXPECT_EQ(services->setFrameCalls(), 0);
  EXPECT_EQ(winplace::Window().Restore("viewer"), std::nullopt);

  showOneWindow({0, 0, 640, 480});
  // The stored frame starts at (100, 50), but with no screen to hold it there is neither a
  // remembered place nor a centre, and the window stays where it was.
  displays->set({});
  EXPECT_EQ(winplace::Window(owner, store).Restore("viewer"), std::nullopt) << "no screens";
  EXPECT_EQ(windowFrame(), (Rect{0, 0, 640, 480}));
}

TEST_F(PlacementTest, FirstSizeIsFourFifthsOfTheScreenUnderTheMouseInDp) {
  struct Case {
    float pixelsPerDp;
    int mouseX;
    std::optional<winplace::SizeDp> want;
  };
  // Four fifths of 1440 x 900 is 1152 x 720 pixels, which is then divided by the pixels per dp.
  // Zero, negative and not-a-number scales give no size; the last needs care because a comparison
  // with it is false, so a plain test for zero or less lets it through.
  const Case cases[] = {
      {1, 100, winplace::SizeDp{1152, 720}},
      {2, 100, winplace::SizeDp{576, 360}},
      {1.25f, 100, winplace::SizeDp{922, 576}},  // 921.6 + 0.5, truncated
      {1, 2000, winplace::SizeDp{1536, 864}},   // the second screen
      {1, -50, winplace::SizeDp{1152, 720}},    // off every screen: the first
      {0, 100, std::nullopt},
      {-1, 100, std::nullopt},
      {std::numeric_limits<float>::quiet_NaN(), 100, std::nullopt},
  };
  for (const Case& c : cases) {
    mouseAt(c.mouseX, 300);
    EXPECT_EQ(winplace::FirstSize(c.pixelsPerDp), c.want) << c.pixelsPerDp << " at x " << c.mouseX;
  }
  displays->set({});
  EXPECT_EQ(winplace::FirstSize(1), std::nullopt) << "no screens";
}

}  // namespace
