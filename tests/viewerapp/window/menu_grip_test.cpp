// The window menu card (rows, their texts in other languages, where it opens) and the resize
// grip (its drawing, its drag and the size floor).
#include "desk_fixture.h"

#include "uitext/uitext.h"
#include "videofeed/videofeed.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/tab_body.h"

namespace viewerapp::desk_testing {
namespace {

using testing_support::HostInbox;
using testing_support::KeyedPipe;

// Drives a desk window over a fake platform window: the tests inject clicks, drags and keys,
// settle the desktop so that frames run, then read the desk's state, what was drawn and where, and
// the text log of actions the window received. That log only grows, so a test clears it before the
// step it wants to count. Most tests use the fixture's shared desktop; the resize test builds one
// for each case, because the starting size comes from the stored geometry.
class MenuGripTest : public DeskTest {
 protected:
  // The language is global, and the tests look rows up by their English text. Resetting it here
  // also covers a test that an ASSERT ended early.
  ~MenuGripTest() override { uitext::Set("en"); }
  void openMenuAt(deskWindow& desk, gx::PointF at) {
    windowOf(desk).harness().click(at, gx::kButtonSecondary);
    desktop_.settle();
  }
  int count(const std::vector<std::string>& actions, const std::string& what) {
    return int(std::count(actions.begin(), actions.end(), what));
  }
};

TEST_F(MenuGripTest, SecondaryPressOnTheFreeBarOpensTheMenuAndItsRowsActLikeTheControls) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  openMenuAt(*desk, {500, 20});
  ASSERT_TRUE(desk->winMenuOpen);
  EXPECT_EQ(desk->winMenuAt, gx::PointF(500, 20));
  EXPECT_TRUE(shows(*desk, "Minimize"));
  EXPECT_TRUE(shows(*desk, "Maximize"));
  EXPECT_TRUE(shows(*desk, "Close"));
  const gx::RectF row = *areaOf(*desk, &desk->wmMin);
  EXPECT_EQ(row.min, gx::PointF(501, 21)) << "at the press, inside the 1 dp border";
  EXPECT_GE(row.w(), 128);

  FakeWindow& window = windowOf(*desk);
  // The counts below run on from this clear without another one, which works because each step
  // looks for a different mode string.
  window.actions.clear();
  clickOn(*desk, &desk->wmMax);
  EXPECT_FALSE(desk->winMenuOpen) << "a row closes the menu";
  EXPECT_EQ(count(window.actions, "mode maximized"), 1);
  EXPECT_TRUE(desk->maximized);

  openMenuAt(*desk, {500, 20});
  EXPECT_TRUE(shows(*desk, "Restore"));
  EXPECT_FALSE(shows(*desk, "Maximize"));
  // Maximize and Restore share one row and one tag; the window's present state decides its text
  // and its effect.
  clickOn(*desk, &desk->wmMax);
  EXPECT_EQ(count(window.actions, "mode windowed"), 1) << "Restore un-maximises";

  openMenuAt(*desk, {500, 20});
  clickOn(*desk, &desk->wmMin);
  EXPECT_EQ(count(window.actions, "mode minimized"), 1) << "as the yellow control does";
  window.setMode(gx::WindowMode::Windowed);
  desktop_.settle();

  openMenuAt(*desk, {500, 20});
  // The point lies within the card's width but on its top border: the rows begin at y 21, so none
  // of them takes a press at y 20.
  window.harness().click({600, 20});  // a primary press on the free bar closes it
  desktop_.settle();
  EXPECT_FALSE(desk->winMenuOpen);

  openMenuAt(*desk, {500, 20});
  clickOn(*desk, &desk->wmClose);
  // By now the close may be only asked for or already carried out; either counts.
  EXPECT_TRUE(window.closeAsked || window.destroyed);
}

// The menu closes only by its rows and by presses on the free bar: keys are the remote
// machine's while it is open, Escape as much as any other, and a press on the picture (which
// gives it the keyboard) leaves the menu where it is.
TEST_F(MenuGripTest, EscapeWithTheMenuOpenLeavesItOpenAndReachesTheHost) {
  env_.tabBody = tabView;  // the session's own view: its picture takes the keys
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  std::unique_ptr<tab> first = makeTab("10.0.0.5");
  // Taken before the tab is moved into the desk. Only the owning pointer moves, so the reference
  // stays good.
  App& app = *first->app;
  installPipe(app, pipe);
  app.onCtrl(consent("accepted"));
  const auto pattern = videofeed::testPattern(640, 360, 0);
  app.onFrame(videofeed::sizePayload(640, 360));
  for (const auto& payload : videofeed::jpegTilePayloads(pattern, 64, 100)) app.onFrame(payload);
  StartOpts opts;
  opts.autoConnect = true;  // the tab is shown, not the home
  auto desk = openMain(std::move(first), opts);
  ASSERT_TRUE(desk);
  ui& view = *desk->tabs[0]->ui;
  FakeWindow& window = windowOf(*desk);
  ASSERT_TRUE(areaOf(*desk, view.screenTag.tag())) << "the picture is drawn";

  openMenuAt(*desk, {900, 20});
  ASSERT_TRUE(desk->winMenuOpen);
  clickOn(*desk, view.screenTag.tag());
  // Without this check the Escape below could go nowhere and the menu would stay open for the
  // wrong reason.
  ASSERT_TRUE(window.harness().core().router().focus() == view.screenTag.tag()) << "the picture has the keyboard";
  EXPECT_TRUE(desk->winMenuOpen) << "a press on the picture is not one on the free bar";

  window.harness().key(gx::Key::Escape);
  desktop_.settle();
  EXPECT_TRUE(desk->winMenuOpen);
  EXPECT_TRUE(shows(*desk, "Minimize")) << "the card is still drawn";
  // Reads the inbox afresh on each call, since messages arrive while the test waits, and keeps
  // their order.
  const auto escapes = [&] {
    std::vector<std::string> keys;
    for (const wire::Msg& m : inbox.sent()) {
      if (m.Kind == "key" && m.Code == "Escape") keys.push_back(m.Down ? "down" : "up");
    }
    return keys;
  };
  // Waits for two messages or more; the exact comparison that follows then rejects a reversed pair
  // or an extra one.
  EXPECT_TRUE(testing_support::eventually([&] { return escapes().size() >= 2; }));
  EXPECT_EQ(escapes(), (std::vector<std::string>{"down", "up"})) << "the host gets Escape as a key";
  EXPECT_FALSE(window.closeAsked || window.destroyed);
  app.disconnect();
}

TEST_F(MenuGripTest, DraggingTheFreeBarMovesTheWindowWithThePointer) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  FakeWindow& window = windowOf(*desk);
  window.setPosition({100, 80});
  // Screen and window coordinates must agree: with the window at (100, 80), screen (700, 100) is
  // the bar's (600, 20). The later pointer (750, 160) less that grab offset gives the position
  // (150, 140).
  window.setPointerOnScreen({700, 100});
  window.harness().press({600, 20});
  desktop_.settle();
  window.actions.clear();
  window.setPointerOnScreen({750, 160});
  window.harness().move({650, 80});
  desktop_.settle();
  EXPECT_EQ(window.position(), (gx::Point{150, 140})) << "the window keeps its place under the pointer";
  window.harness().release({650, 80});
  desktop_.settle();
  // Were the drag still held, this pointer would put the window at (300, 280).
  window.setPointerOnScreen({900, 300});
  window.harness().move({700, 90});
  desktop_.settle();
  EXPECT_EQ(window.position(), (gx::Point{150, 140})) << "no move after the release";
  EXPECT_FALSE(desk->winMenuOpen);
}

TEST_F(MenuGripTest, TheMenuNearTheRightEdgeIsShiftedToEndThere) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  openMenuAt(*desk, {1030, 30});
  const gx::RectF row = *areaOf(*desk, &desk->wmMin);
  EXPECT_GT(row.min.x, 800);
  // A row is at least 128 wide, so a card opened at 1030 would run past 1040. The added 1 is the
  // card's border to the right of the row.
  EXPECT_EQ(row.max.x + 1, 1040) << "the card's right edge is the window's";
}

TEST_F(MenuGripTest, OnlyTheMiddleRowIsTranslated) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  uitext::Set("sv");
  // If the lookup fell back to English, the check of the middle row would pass with nothing
  // translated.
  ASSERT_NE(uitext::T("Maximize"), "Maximize") << "the table has a Swedish text";
  openMenuAt(*desk, {400, 20});
  EXPECT_TRUE(shows(*desk, std::string(uitext::T("Maximize"))));
  EXPECT_TRUE(shows(*desk, "Minimize"));
  EXPECT_TRUE(shows(*desk, "Close"));
}

TEST_F(MenuGripTest, GripIsA16DpSquareWithTwoLinesInTheCorner) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  const gx::RectF grip = *areaOf(*desk, desk->gripTag.get());
  EXPECT_EQ(grip, gx::RectF(1024, 664, 1040, 680));
  std::vector<testsupport::Drawn> lines;
  for (const auto& d : drawn(*desk)) {
    // Other controls stroke paths too, so only those that start inside the grip are kept.
    if (d.kind == OpKind::StrokePath && grip.contains(d.path[0].p[0])) lines.push_back(d);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].color, paletteColor(Role::MutedText));
  // The ends are fractions of the 16 dp side: 0.95 gives 15.2, so x is 1039.2, and 0.35 gives 5.6,
  // so y is 669.6.
  EXPECT_FLOAT_EQ(lines[0].path[0].p[0].x, 1024 + 0.95f * 16);
  EXPECT_FLOAT_EQ(lines[0].path[0].p[0].y, 664 + 0.35f * 16);
  EXPECT_FLOAT_EQ(lines[1].path[1].p[0].x, 1024 + 0.65f * 16);
  EXPECT_FLOAT_EQ(lines[1].path[1].p[0].y, 664 + 0.95f * 16);

  windowOf(*desk).setMode(gx::WindowMode::Maximized);
  desktop_.settle();
  EXPECT_FALSE(areaOf(*desk, desk->gripTag.get())) << "no grip on a maximised window";
}

TEST_F(MenuGripTest, DraggingTheGripResizesWithAFloorOf680By420TimesTheUIScale) {
  struct Case {
    gx::Point window;
    gx::PointF by;
    std::string want;
  };
  // The second drag asks for 440x280 and gets the plain floor. The third asks for 560x200 and gets
  // 680 x 1.3 = 884 by 420 x 1.3 = 546.
  const Case cases[] = {
      {{1040, 680}, {100, 50}, "size 1140x730"},
      {{1040, 680}, {-600, -400}, "size 680x420"},     // stops at the floor
      {{2560, 1600}, {-2000, -1400}, "size 884x546"},  // 2560 dp: scale 1.3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Must be set before the window opens, which is when the stored size is used.
    geometry_.stored = storedGeometry{c.window.x, c.window.y, "windowed"};
    FakeDesktop desktop;
    env_.opener = &desktop;
    auto opened = openDeskWindow(env_, {}, true, nullptr);
    ASSERT_TRUE(opened);
    deskWindow& desk = **opened;
    desktop.settle();
    auto& window = static_cast<FakeWindow&>(*desk.w);
    std::optional<gx::RectF> grip;
    for (const gx::HitArea& a : window.harness().areas()) {
      if (a.tag == desk.gripTag.get()) grip = a.rect;
    }
    ASSERT_TRUE(grip);
    const gx::PointF start = middle(*grip);
    window.harness().press(start);
    desktop.settle();
    // Drops what opening and pressing logged, so the first entry read below comes from the drag.
    window.actions.clear();
    window.harness().move(start + c.by);
    // No settle between move and release: the size must still be applied when both arrive before
    // the next frame.
    window.harness().release(start + c.by);
    desktop.settle();
    ASSERT_FALSE(window.actions.empty());
    EXPECT_EQ(window.actions.front(), c.want);
    EXPECT_FALSE(desk.gripActive);
    // The desktop is local to this pass of the loop, so the window is closed and settled while it
    // still exists.
    desk.w->close();
    desktop.settle();
  }
}

}  // namespace
}  // namespace viewerapp::desk_testing
