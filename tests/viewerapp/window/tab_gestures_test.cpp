// Pointer gestures on the tab chips and the tab flows they start: selecting, detaching into a
// window of its own, handing tabs back, closing the last tab.
#include "desk_fixture.h"

namespace viewerapp::desk_testing {
namespace {

using TabGestureTest = DeskTest;

// Presses a chip at its centre, moves the pointer by dy pixels (in steps of at most 3 px) and
// releases it there.
void dragChip(FakeDesktop& desktop, FakeWindow& window, gx::RectF chip, float dy) {
  // The chip's rectangle is passed by value, so the path stays fixed even if the chips are laid
  // out anew during the drag.
  const gx::PointF start{(chip.min.x + chip.max.x) / 2, (chip.min.y + chip.max.y) / 2};
  window.harness().press(start);
  // Settling after each event lets the desk handle the press, every move and the release one by
  // one instead of in one batch.
  desktop.settle();
  // Rounding down and adding one keeps each step under 3 px: 45 px gives 16 steps of about 2.8 px.
  // A distance of 0 still gives one step, so the division below never meets zero.
  const int steps = int(std::abs(dy) / 3) + 1;
  for (int i = 1; i <= steps; ++i) {
    window.harness().move({start.x, start.y + dy * float(i) / float(steps)});
    desktop.settle();
  }
  window.harness().release({start.x, start.y + dy});
  desktop.settle();
}

TEST_F(TabGestureTest, PressAndReleaseSelectsUnlessThePointerMovedMoreThan6Px) {
  struct Case {
    float dy;
    bool selects;
  };
  // 5 and 7 lie on either side of the limit, in both directions. 30 is too far for a click and too
  // short for a detach, so the gesture must change nothing at all.
  const Case cases[] = {{0, true}, {5, true}, {-5, true}, {7, false}, {-7, false}, {30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dy);
    auto desk = openMain(makeTab("10.0.0.7"));
    ASSERT_TRUE(desk);
    desk->addTab();  // the blank tab is shown; the first one is not
    desk->invalidate();
    desktop_.settle();
    // The pressed chip has to start unselected; otherwise an active index of 0 afterwards would
    // not prove that the press selected it.
    ASSERT_EQ(desk->active, 1);
    const gx::RectF chip = *areaOf(*desk, desk->tabs[0].get());
    dragChip(desktop_, windowOf(*desk), chip, c.dy);
    EXPECT_EQ(desk->active, c.selects ? 0 : 1);
    EXPECT_EQ(desktop_.liveCount(), 1u) << "no detach below 45 px";
    // Each case opens a main window of its own. Left open, it would be counted by the next case's
    // liveCount check.
    desk->w->close();
    desktop_.settle();
  }
}

TEST_F(TabGestureTest, DraggingAChip45PxDownDetachesItIntoItsOwnWindow) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->invalidate();
  desktop_.settle();
  tab* moving = desk->tabs[0].get();
  // The tab leaves this desk during the drag, so its session is what identifies it afterwards.
  // Holding a share also keeps the App alive for the checks below.
  std::shared_ptr<App> session = moving->app;
  markConnected(*moving);
  // The last move lands exactly 45 px below the start, so this also shows that the limit itself
  // already detaches.
  dragChip(desktop_, windowOf(*desk), *areaOf(*desk, moving), 45);

  // This has to stop the test when it fails, because the second live window is taken by index
  // right after.
  ASSERT_EQ(desktop_.liveCount(), 2u);
  FakeWindow& second = *desktop_.live()[1];
  EXPECT_EQ(second.options.title, "ZVN Viewer — 10.0.0.7");
  EXPECT_EQ(second.options.widthDp, 920);
  EXPECT_EQ(second.options.heightDp, 600);
  EXPECT_EQ(second.options.minWidthDp, 680);
  EXPECT_EQ(second.options.minHeightDp, 420);
  EXPECT_FALSE(second.options.decorated);
  // What stays behind is the blank tab from addTab, so its session must differ from the one that
  // moved.
  ASSERT_EQ(desk->tabs.size(), 1u);
  EXPECT_NE(desk->tabs[0]->app, session);
  EXPECT_EQ(session->state(), kStateConnected) << "the session keeps its connection";
  EXPECT_EQ(process_.windowCount.load(), 2);

  // The session's redraws now reach the new window.
  const bool before = second.redrawPending();
  desktop_.settle();
  // The window has to be idle before the session asks for a redraw, or one left over from its
  // opening could pass for the session's.
  ASSERT_FALSE(second.redrawPending());
  session->invalidate();
  // The session paces its redraws: one asked for soon after the last may come a little later.
  EXPECT_TRUE(before || testing_support::eventually([&] { return second.redrawPending(); }));
}

TEST_F(TabGestureTest, ATabWhoseWindowCannotOpenStaysWhereItWas) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->invalidate();
  desktop_.settle();
  tab* moving = desk->tabs[0].get();
  // Refusal is switched on after the main window is open, so it hits just the window that the
  // detach asks for.
  desktop_.refuse = true;
  // addTab left the blank tab active, and an inactive chip has no detach icon, so the tab must be
  // selected before there is anything to click.
  clickOn(*desk, moving);  // select it, then use its detach icon
  clickOn(*desk, &moving->detachBtn);
  EXPECT_EQ(desktop_.liveCount(), 1u);
  ASSERT_EQ(desk->tabs.size(), 2u);
  // The same object at the same index: a failed detach must neither rebuild the tab nor change the
  // order.
  EXPECT_EQ(desk->tabs[0].get(), moving) << "the tab is not lost";
  EXPECT_TRUE(moving->ui->zvnCloseSession) << "still bound to its window";
  ASSERT_EQ(log_.all().size(), 1u);
  EXPECT_EQ(log_.all()[0], "viewer: cannot open a window for the tab: gx: cannot create a window (refused by the test)");
}

TEST_F(TabGestureTest, DraggingTheOnlyChipDownDoesNothing) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  // A main window opened with a tab shows its home first, so the tab is brought to the front to
  // make its chip the active one.
  desk->setActive(0);
  desk->invalidate();
  desktop_.settle();
  // 60 px is well past the 45 px that detaches a chip when there are two, so here it is the number
  // of tabs that holds the drag back.
  dragChip(desktop_, windowOf(*desk), *areaOf(*desk, desk->tabs[0].get()), 60);
  EXPECT_EQ(desktop_.liveCount(), 1u);
  EXPECT_EQ(desk->tabs.size(), 1u);
}

TEST_F(TabGestureTest, DetachIconOnTheOnlyTabLeavesTheHomeInTheMainWindow) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  desk->setActive(0);
  desk->invalidate();
  desktop_.settle();
  // Unlike the drag, the icon works on a sole tab too: the window count goes from one to two, and
  // the main window falls back to its home.
  clickOn(*desk, &desk->tabs[0]->detachBtn);
  EXPECT_EQ(desktop_.liveCount(), 2u);
  EXPECT_TRUE(desk->tabs.empty());
  EXPECT_TRUE(desk->homeActive);
}

TEST_F(TabGestureTest, HandBackPutsTheTabsIntoTheMainTopBarAndKeepsTheHomeShown) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->addTab();
  desk->invalidate();
  desktop_.settle();
  // The tab added last is the active one, so its detach icon can be clicked without selecting it
  // first.
  tab* moving = desk->tabs[1].get();
  std::shared_ptr<App> session = moving->app;
  clickOn(*desk, &moving->detachBtn);
  ASSERT_EQ(desktop_.liveCount(), 2u);
  // The home is brought up while the tab is away, so the check after the hand-back can tell
  // whether the returning tab pushed it aside.
  clickOn(*desk, &desk->homeBtn);
  ASSERT_TRUE(desk->homeActive);
  // The detached window's hand-back button.
  FakeWindow& second = *desktop_.live()[1];
  // The button is found by the text it draws. A point 4 px inside that text's corner is enough to
  // hit it.
  std::optional<gx::PointF> handBack;
  for (const auto& d : testsupport::flatten(second.harness().ops())) {
    if (d.kind == OpKind::Text && d.text == "« Back to tabs") handBack = d.rect.min + gx::PointF{4, 4};
  }
  ASSERT_TRUE(handBack);
  second.harness().click(*handBack);
  desktop_.settle();

  EXPECT_EQ(desktop_.liveCount(), 1u) << "the detached window closed";
  ASSERT_EQ(desk->tabs.size(), 2u);
  EXPECT_EQ(desk->tabs[1]->app, session);
  // The active index and the home flag are separate: the returned tab becomes the chosen one at
  // index 1 while the home stays in front.
  EXPECT_EQ(desk->active, 1);
  EXPECT_TRUE(desk->homeActive) << "the home stays shown";
  EXPECT_TRUE(areaOf(*desk, desk->tabs[1].get())) << "the tab is back in the top bar";
  EXPECT_TRUE(desk->tabs[1]->ui->zvnCloseSession) << "bound to the main window again";
  EXPECT_EQ(process_.windowCount.load(), 1);
}

TEST_F(TabGestureTest, ClosingTheOnlyTabShowsTheHomeOrAFreshTab) {
  auto desk = openMain(makeTab("10.0.0.7"));
  ASSERT_TRUE(desk);
  desk->setActive(0);
  desk->invalidate();
  desktop_.settle();
  clickOn(*desk, &desk->tabs[0]->closeBtn);
  EXPECT_TRUE(desk->tabs.empty());
  EXPECT_TRUE(desk->homeActive) << "the main window shows its home";

  std::vector<std::unique_ptr<tab>> tabs;
  tabs.push_back(makeTab("10.0.0.8"));
  // The callback marks the desk as detached, which makes it a window without a home page to fall
  // back on.
  auto opened = openDesk(env_, {.title = "detached"}, tabs, true, [](deskWindow& d) { d.detached = true; });
  ASSERT_TRUE(opened);
  deskWindow& detached = **opened;
  desktop_.settle();
  // Holding the old session keeps its address in use, so a new App cannot be given the same one
  // and make the inequality below fail by chance.
  const std::shared_ptr<App> old = detached.tabs[0]->app;
  clickOn(detached, &detached.tabs[0]->closeBtn);
  ASSERT_EQ(detached.tabs.size(), 1u) << "a window without a home keeps a tab";
  EXPECT_NE(detached.tabs[0]->app, old);
  EXPECT_EQ(detached.tabs[0]->app->state(), kStateNotConnected);
  EXPECT_EQ(desktop_.liveCount(), 2u) << "the window stays open";
  // Background work started by closing the sessions must end before the fixture that it may still
  // use is torn down.
  EXPECT_TRUE(base::waitForBackgroundTasks(10s));
}

}  // namespace
}  // namespace viewerapp::desk_testing
