/*
 * Puts a window back at its remembered frame and records its place and size, using a store file in
 * a temporary directory and simulated screens and windows. Each call of applyRememberedPlace
 * stands for one frame and returns a step: redraw asks for another frame, resizeTo for a new size.
 * Placement ends on success, on a view that rules it out, or with the thirtieth failed try. Until
 * it has ended, rememberPlace stores nothing, so applying has to come before remembering. The size
 * goes its own way through rememberSize, which needs no placement first.
 */
#include "viewerapp/window/desk_placement.h"

#include "fake_desktop.h"
#include "viewerapp/window/stored_geometry.h"
#include "winplace/fixture.h"

namespace viewerapp {
namespace {

using winplace::Rect;
using winplacetest::PlacementTest;
using FirstSize = std::optional<std::pair<float, float>>;

// The main window, windowed, after its first frame.
constexpr deskView kWindowed{.mayRecordPlace = true, .winMode = "windowed", .widthPx = 1040, .pixelsPerDp = 1};

// w and h are the size of the content, pw and ph that of the whole frame. The expected rectangle
// therefore comes from the latter: 212 + 1040 = 1252 and 96 + 708 = 804, which gives {212, 96,
// 1252, 804}.
const char* const kPlacedRecord =
    R"({"viewer": {"w": 1040, "h": 680, "x": 212, "y": 96, "pw": 1040, "ph": 708, "mode": "windowed"}})";

// The placement over the geometry the program uses, on the fake screens and windows of the
// placement fixture; the toolkit window only lends its owning thread.
class DeskPlacementTest : public PlacementTest {
 protected:
  // Frames until placing is done, at most `limit`; the steps the window was asked to take.
  std::vector<placeStep> frames(deskPlacement& placement, const deskView& view, int limit) {
    std::vector<placeStep> steps;
    // placeDone is checked before each call, so the length of the result is the number of frames
    // placement needed. The limit keeps a placement that never finishes from looping forever.
    for (int i = 0; i < limit && !placement.placeDone(); ++i) {
      steps.push_back(placement.applyRememberedPlace(window, view));
    }
    return steps;
  }

  winplaceGeometry geometry{store};
  desk_testing::FakeWindow window{gx::WindowOptions{}, gx::WindowHandlers{}, gx::Metric{}};
};

TEST_F(DeskPlacementTest, AppearsAtTheRememberedFrameOnceOnScreen) {
  writeStore(kPlacedRecord);
  deskPlacement placement(geometry);
  // Not on screen for the first frames: each failure asks for another frame.
  for (int i = 0; i < 3; ++i) {
    const auto step = placement.applyRememberedPlace(window, kWindowed);
    EXPECT_TRUE(step.redraw);
    EXPECT_FALSE(step.resizeTo);
  }
  // The window appears with the right size but at the origin, so only a real move can produce the
  // frame expected below. This is the fourth try, after three that found no window.
  showOneWindow({0, 0, 1040, 708});
  const auto step = placement.applyRememberedPlace(window, kWindowed);
  EXPECT_FALSE(step.redraw);
  EXPECT_TRUE(placement.placeDone());
  EXPECT_EQ(placement.placeTries(), 4);
  EXPECT_EQ(windowFrame(), (Rect{212, 96, 1252, 804}));
  // Done for good: no further move even if the window is moved away.
  showOneWindow({0, 0, 1040, 708});
  // The record is still there and the window is off its place again, so only the finished state
  // holds the move back.
  placement.applyRememberedPlace(window, kWindowed);
  EXPECT_EQ(windowFrame(), (Rect{0, 0, 1040, 708}));
}

TEST_F(DeskPlacementTest, ThirtyTriesThenTheFirstSizeOnAFreshStore) {
  // The first size follows the screen the mouse is on, here the whole 1536 x 864 of the second
  // one.
  mouseAt(2000, 500);  // the second screen: 1536 x 864 dp at one pixel a dp
  struct Case {
    const char* what;
    const char* file;
    FirstSize resize;
  };
  // Both cases fail all 30 tries and differ only in the record: without one the last step carries
  // the first size, with a usable one it carries no size.
  const Case cases[] = {
      {"fresh store", nullptr, FirstSize(std::pair{1536.0f, 864.0f})},
      {"usable record", kPlacedRecord, std::nullopt},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(temp.file("ZVN/windows.json"));
    if (c.file) writeStore(c.file);
    // Built anew from the file just removed or written, so no case sees the record of the one
    // before.
    wingeom::Store fresh(wingeom::Store::atPath(temp.file("ZVN/windows.json")));
    services->setWindows({});  // never on screen
    winplaceGeometry freshGeometry(fresh);
    deskPlacement placement(freshGeometry);
    // The limit of 100 lies well above the 30 tries, so a length of 30 comes from placement giving
    // up.
    const auto steps = frames(placement, kWindowed, 100);
    ASSERT_EQ(steps.size(), 30u) << c.what;
    EXPECT_EQ(placement.placeTries(), kPlaceTries);
    // Covers the first 29 steps, each of which asks for another frame. The thirtieth is checked
    // separately, since it ends the tries and may carry a size.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      EXPECT_TRUE(steps[i].redraw) << c.what << " try " << i + 1;
      EXPECT_FALSE(steps[i].resizeTo) << c.what << " try " << i + 1;
    }
    EXPECT_FALSE(steps.back().redraw) << c.what;
    EXPECT_EQ(steps.back().resizeTo, c.resize) << c.what;
    EXPECT_EQ(services->setFrameCalls(), 0) << c.what << ": no window was ever found to move";
  }
}

TEST_F(DeskPlacementTest, NoPlacementWhenMaximisedDetachedOrNotDrawnYet) {
  // A usable record and a window on screen: everything needed for a move is present, so each
  // refusal below is due to the view.
  writeStore(kPlacedRecord);
  showOneWindow({0, 0, 1040, 708});
  struct Case {
    const char* what;
    deskView view;
    bool done;
  };
  // done tells a final refusal from a wait. An unsuitable mode, an empty mode or a detached window
  // ends placement for good, while a width or metric of 0 leaves it open for a later frame.
  // Neither kind uses up a try or asks for a redraw.
  const Case cases[] = {
      {"maximised at start", {.mayRecordPlace = true, .winMode = "maximized", .widthPx = 1040, .pixelsPerDp = 1}, true},
      {"full screen at start", {.mayRecordPlace = true, .winMode = "fullscreen", .widthPx = 1040, .pixelsPerDp = 1},
       true},
      {"detached", {.detached = true, .winMode = "windowed", .widthPx = 920, .pixelsPerDp = 1}, true},
      {"no configuration yet", {.mayRecordPlace = true, .winMode = "", .widthPx = 1040, .pixelsPerDp = 1}, true},
      {"no frame seen yet", {.mayRecordPlace = true, .winMode = "windowed", .widthPx = 0, .pixelsPerDp = 1}, false},
      {"no metric yet", {.mayRecordPlace = true, .winMode = "windowed", .widthPx = 1040, .pixelsPerDp = 0}, false},
  };
  for (const Case& c : cases) {
    deskPlacement placement(geometry);
    const auto step = placement.applyRememberedPlace(window, c.view);
    EXPECT_FALSE(step.redraw) << c.what;
    EXPECT_EQ(placement.placeDone(), c.done) << c.what;
    EXPECT_EQ(placement.placeTries(), 0) << c.what;
  }
  EXPECT_EQ(services->setFrameCalls(), 0);
  EXPECT_EQ(store.Get("viewer")->Frame(), (Rect{212, 96, 1252, 804})) << "the remembered frame stays";
}

TEST_F(DeskPlacementTest, RecordsItsPlaceOnlyOncePlacedAndWindowed) {
  writeStore(kPlacedRecord);
  showOneWindow({0, 0, 1040, 708});  // where the system first put it
  deskPlacement placement(geometry);
  // Storing now would overwrite the remembered frame with {0, 0, 1040, 708} before it could be
  // applied.
  placement.rememberPlace(window, kWindowed);
  EXPECT_EQ(store.Get("viewer")->Frame(), (Rect{212, 96, 1252, 804})) << "not placed yet: the first place is not kept";

  // This successful placement is what allows recording from here on.
  ASSERT_FALSE(placement.applyRememberedPlace(window, kWindowed).redraw);
  showOneWindow({300, 200, 1340, 908});  // the user moves it
  deskView maximised = kWindowed;
  maximised.winMode = "maximized";
  // Placement is done and the window has moved, yet neither this view nor the spanning one may
  // store the new frame. The last call, with the plain windowed view and the window unmoved since,
  // does store it.
  placement.rememberPlace(window, maximised);
  deskView spanning = kWindowed;
  spanning.mayRecordPlace = false;
  placement.rememberPlace(window, spanning);
  EXPECT_EQ(store.Get("viewer")->Frame(), (Rect{212, 96, 1252, 804}));
  placement.rememberPlace(window, kWindowed);
  EXPECT_EQ(store.Get("viewer")->Frame(), (Rect{300, 200, 1340, 908}));
}

TEST_F(DeskPlacementTest, RemembersTheWindowedSize) {
  struct Case {
    const char* what;
    const char* file;
    deskView view;
    std::optional<wingeom::Geometry> want;
  };
  deskView maximised = kWindowed;
  maximised.winMode = "maximized";
  deskView unconfigured = kWindowed;
  unconfigured.winMode = "";
  deskView detached = kWindowed;
  detached.mayRecordPlace = false;
  // Only the windowed view takes the size passed in. The maximised view keeps the size and place
  // on record and changes just the mode. The unconfigured one keeps them with an empty mode, or
  // falls back to 1040 x 680 without a record. An empty want means that no entry may exist
  // afterwards.
  const Case cases[] = {
      {"windowed: the size given", nullptr, kWindowed, wingeom::Geometry{.W = 900, .H = 600, .Mode = "windowed"}},
      {"maximised keeps the windowed size on record", kPlacedRecord, maximised,
       wingeom::Geometry{.W = 1040, .H = 680, .X = 212, .Y = 96, .PW = 1040, .PH = 708, .Mode = "maximized"}},
      {"maximised without a record stores nothing", nullptr, maximised, std::nullopt},
      {"no configuration yet: the windowed size on record", kPlacedRecord, unconfigured,
       wingeom::Geometry{.W = 1040, .H = 680, .X = 212, .Y = 96, .PW = 1040, .PH = 708}},
      {"no configuration and no record: the default size", nullptr, unconfigured,
       wingeom::Geometry{.W = 1040, .H = 680}},
      {"a detached or spanned window records nothing", nullptr, detached, std::nullopt},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(temp.file("ZVN/windows.json"));
    if (c.file) writeStore(c.file);
    wingeom::Store fresh(wingeom::Store::atPath(temp.file("ZVN/windows.json")));
    winplaceGeometry freshGeometry(fresh);
    deskPlacement placement(freshGeometry);
    // 900 x 600 differs from both the recorded and the default 1040 x 680, so the result shows
    // whether the passed size was used.
    placement.rememberSize(c.view, 900, 600);
    EXPECT_EQ(fresh.Get("viewer"), c.want) << c.what;
  }
}

}  // namespace
}  // namespace viewerapp
