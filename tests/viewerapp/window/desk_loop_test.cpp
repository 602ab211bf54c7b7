// The desk window's event loop: the fault barrier, full screen, the system's own mode changes,
// dropped files, the reset shortcut, the window-mode log, size memory, the UI scale, the theme
// and the remembered place.
#include <fstream>
#include <regex>
#include <sstream>

#include "desk_fixture.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp::desk_testing {
namespace {


// The main window showing one tab (made for host).
struct Shown {
  // Keeps the window alive while the test uses t, which points into desk->tabs and owns nothing.
  std::shared_ptr<deskWindow> desk;
  tab* t = nullptr;
};

class DeskLoopFixture : public DeskTest {
 protected:
  // Yields an empty Shown when the window can't be opened, so a test has to assert desk before it
  // touches t. On success t is the first entry of the window's tab list, the one made for host.
  Shown showTab(const std::string& host = "10.0.0.7") {
    StartOpts opts;
    opts.autoConnect = true;  // the first tab is shown instead of the home
    auto desk = openMain(makeTab(host), opts);
    if (!desk) return {};
    return {desk, desk->tabs[0].get()};
  }
  // Compares whole strings: "size 1040x680" does not count "size 1152x720", and a longer action
  // that merely contains the text is not counted either.
  int count(const std::vector<std::string>& actions, const std::string& what) {
    return int(std::count(actions.begin(), actions.end(), what));
  }
};

TEST_F(DeskLoopFixture, AThrowingLayoutLeavesABackgroundFrameAndIsLoggedOnceToTheDiagnostics) {
  int throws = 2;
  // The counter is tested before it drops: at 2 the first two layouts throw, and the third finds 0
  // and returns normally. The lambda holds a reference, so assigning throws again later rearms it
  // on the running window.
  env_.tabBody = [&](tab&, gx::Context&) -> gx::Dims {
    if (throws-- > 0) throw std::runtime_error("broken view");
    return {};
  };
  auto [desk, t] = showTab();
  ASSERT_TRUE(desk);
  // Two failed frames, then a good one: each failure asked for the next frame.
  EXPECT_EQ(log_.count("viewer: recovered from a render panic"), 2);
  // Two frames failed but the diagnostics hold one entry, while the ordinary log has a line for
  // each failure. The flag checked next is kept per process, not per window.
  EXPECT_EQ(diag_.count("panic recovered in render (first this run)"), 1);
  EXPECT_TRUE(process_.renderPanicLogged.load());
  EXPECT_TRUE(areaOf(*desk, &desk->closeWinBtn)) << "the next frame drew the window again";

  throws = 1;
  desk->invalidate();
  // One pass rather than settle: settling would also run the frame that was asked for, and its
  // good drawing would replace the background this test wants to see.
  desktop_.pass();
  const auto ops = drawn(*desk);
  ASSERT_EQ(ops.size(), 1u) << "only the background";
  EXPECT_EQ(ops[0].kind, OpKind::FillRect);
  EXPECT_EQ(ops[0].rect, gx::RectF(0, 0, 1040, 680));
  EXPECT_EQ(ops[0].color, paletteColor(Role::WindowBackground));
  EXPECT_TRUE(windowOf(*desk).redrawPending()) << "another frame is asked for";
  EXPECT_EQ(log_.count("viewer: recovered from a render panic"), 3);
  EXPECT_EQ(diag_.count("panic recovered in render (first this run)"), 1) << "only the first time";
}

TEST_F(DeskLoopFixture, AFaultInTheTabBarIsLoggedUnderItsNameAndTheFrameGoesOn) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  // Replaced only after the window is open, so opening is unaffected and the throw comes from the
  // click on the new-tab button. That step has its own barrier, which is why the failure is logged
  // as "tab bar" and not as "render".
  env_.newTab = [](const std::string&, int, bool) -> std::unique_ptr<tab> { throw std::runtime_error("no tab"); };
  clickOn(*desk, &desk->newBtn);
  EXPECT_EQ(log_.count("viewer: recovered from a panic in tab bar"), 1);
  EXPECT_EQ(diag_.count("panic recovered in tab bar"), 1);
  EXPECT_TRUE(areaOf(*desk, &desk->homeBtn)) << "the layout still ran";
}

TEST_F(DeskLoopFixture, FullScreenHidesTheBarAndLeavingItRestoresSizeAndRedecorates) {
  auto [desk, t] = showTab();
  ASSERT_TRUE(desk);
  FakeWindow& window = windowOf(*desk);
  window.actions.clear();
  // The tab only states a wish. The next frame compares it with the window, switches the mode,
  // notes the old size in preFSW and preFSH, and reports back through isFullscreen.
  t->ui->wantFullscreen = true;
  desk->invalidate();
  desktop_.settle();
  EXPECT_EQ(count(window.actions, "mode fullscreen"), 1);
  EXPECT_TRUE(t->ui->isFullscreen);
  EXPECT_FLOAT_EQ(desk->preFSW, 1040);
  EXPECT_FLOAT_EQ(desk->preFSH, 680);
  // The hit areas are read from a further frame, laid out with isFullscreen already true.
  desk->invalidate();
  desktop_.settle();
  EXPECT_FALSE(areaOf(*desk, &desk->winMenuTag)) << "no top bar in full screen";
  EXPECT_FALSE(areaOf(*desk, desk->gripTag.get())) << "no resize grip in full screen";

  window.actions.clear();
  t->ui->wantFullscreen = false;
  desk->invalidate();
  desktop_.settle();
  EXPECT_EQ(count(window.actions, "mode windowed"), 1);
  EXPECT_EQ(count(window.actions, "size 1040x680"), 1) << "the size from before";
  EXPECT_EQ(count(window.actions, "decorated 0"), 2) << "two frames take the system's title bar away";
  EXPECT_TRUE(areaOf(*desk, &desk->winMenuTag));
}

TEST_F(DeskLoopFixture, AFullScreenChangeOfTheSystemIsAdoptedWithoutASecondSwitch) {
  auto [desk, t] = showTab();
  ASSERT_TRUE(desk);
  FakeWindow& window = windowOf(*desk);
  window.setMode(gx::WindowMode::Fullscreen);  // the system's own control
  // Cleared after the test's own setMode, so that whatever is counted below was asked for by the
  // desk.
  window.actions.clear();
  desktop_.settle();
  // The wish has to follow the window too. Were it left false, the next frame would find wish and
  // mode at odds and switch the window straight back.
  EXPECT_TRUE(t->ui->wantFullscreen);
  EXPECT_TRUE(t->ui->isFullscreen);
  EXPECT_EQ(count(window.actions, "mode fullscreen"), 0) << "not switched a second time";
  window.setMode(gx::WindowMode::Windowed);
  window.actions.clear();
  desktop_.settle();
  EXPECT_FALSE(t->ui->wantFullscreen);
  EXPECT_FALSE(t->ui->isFullscreen);
  EXPECT_EQ(count(window.actions, "mode windowed"), 0);
}

// The handler is called directly and its outcome read at once, without a frame in between. The
// same drop is offered in four states: disconnected, connected but barred from sending, allowed,
// and with the home shown.
TEST_F(DeskLoopFixture, DroppedFilesAreRefusedUnlessTheSessionMaySendThem) {
  auto [desk, t] = showTab();
  ASSERT_TRUE(desk);
  FakeWindow& window = windowOf(*desk);
  const gx::DropEvent drop{.paths = {"/tmp/a.txt", "/tmp/b.txt"}, .position = {300, 200}};

  window.handlers.drop(window, drop);
  EXPECT_TRUE(calls_->has("setRemoteNote Files dropped, but the session is not connected — nothing was sent."));
  EXPECT_TRUE(logHas(*t->app, "2 file(s) dropped while disconnected — nothing sent"));
  EXPECT_FALSE(t->ui->pendingDrop);

  // Declared after desk, so it is destroyed before it. The disconnect at the end of the test
  // finishes the session while the pipe still exists.
  testing_support::KeyedPipe pipe;
  installPipe(*t->app, pipe);
  t->ui->hostNoFiles = true;
  window.handlers.drop(window, drop);
  EXPECT_TRUE(calls_->has("setRemoteNote This session may not send files — the drop was not sent."));
  EXPECT_TRUE(logHas(*t->app, "2 file(s) dropped, but this session may not send files"));
  EXPECT_FALSE(t->ui->pendingDrop);

  t->ui->hostNoFiles = false;
  window.handlers.drop(window, drop);
  // An accepted drop is parked on the tab with its paths and position; nothing is sent by the
  // handler itself.
  ASSERT_TRUE(t->ui->pendingDrop);
  EXPECT_EQ(t->ui->pendingDrop->paths, drop.paths);
  EXPECT_EQ(t->ui->pendingDrop->pos, drop.position);
  // Emptied so that a drop found after showHome could only be a new one.
  t->ui->pendingDrop.reset();

  // Nothing happens while the home is shown.
  desk->showHome();
  window.handlers.drop(window, drop);
  EXPECT_FALSE(t->ui->pendingDrop);
  t->app->disconnect();
}

TEST_F(DeskLoopFixture, CtrlShift0ForgetsTheGeometryAndGoesFullScreen) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  FakeWindow& window = windowOf(*desk);
  window.actions.clear();
  window.harness().key(gx::Key::Num0, gx::kModCtrl);  // not the shortcut
  desktop_.settle();
  EXPECT_EQ(geometry_.forgets, 0);
  // One call delivers a press and a release; acting on both would make forgets 2.
  window.harness().key(gx::Key::Num0, gx::kModCtrl | gx::kModShift);
  desktop_.settle();
  EXPECT_EQ(geometry_.forgets, 1) << "the press only, not the release";
  EXPECT_EQ(count(window.actions, "mode fullscreen"), 1);
}

TEST_F(DeskLoopFixture, ConfigurationEventsAreLoggedWhereQvrWinlogPoints) {
  // Set before the window opens, so that its first configuration event is logged as well.
  winLog_ = temp_.file("winlog.txt");
  auto desk = openMain();
  ASSERT_TRUE(desk);
  windowOf(*desk).setMode(gx::WindowMode::Maximized);
  desktop_.settle();
  std::ifstream in(winLog_);
  std::stringstream text;
  text << in.rdbuf();
  // regex_match has to cover the whole text, so exactly two lines pass: one for the opening and
  // one for the mode change. The size stays 1040x680 in both because setMode leaves the fake
  // window's size alone.
  EXPECT_TRUE(std::regex_match(text.str(), std::regex(R"(\d{13} mode=windowed size=1040x680\n\d{13} mode=maximized size=1040x680\n)")))
      << text.str();
  EXPECT_TRUE(desk->maximized);

  // The directory does not exist, so the file can't be created, yet maximized still has to follow
  // the event.
  winLog_ = temp_.file("missing/winlog.txt");
  windowOf(*desk).setMode(gx::WindowMode::Windowed);
  desktop_.settle();
  EXPECT_FALSE(desk->maximized) << "events go on without the log";
  EXPECT_FALSE(std::filesystem::exists(winLog_));
}

TEST_F(DeskLoopFixture, SizeMemoryRecordsTheWindowedSizeOnlyForTheMainWindow) {
  auto [desk, t] = showTab();
  ASSERT_TRUE(desk);
  ASSERT_FALSE(geometry_.puts.empty());
  EXPECT_EQ(geometry_.puts.back(), "viewer 1040x680 windowed");
  EXPECT_EQ(t->app->prefsCopy().winW, 1040);
  EXPECT_EQ(t->app->prefsCopy().winH, 680);

  // 900x700 is neither the opening size nor the new one, so finding it in the put shows that the
  // size came from the record. Frames are settled only after both the resize and the mode change,
  // otherwise 1600x1000 would count as a windowed size.
  geometry_.stored = storedGeometry{900, 700, "windowed"};
  windowOf(*desk).resizePx({1600, 1000});
  windowOf(*desk).setMode(gx::WindowMode::Maximized);
  desktop_.settle();
  EXPECT_EQ(geometry_.puts.back(), "viewer 900x700 maximized") << "a maximised window keeps its windowed size";

  geometry_.puts.clear();
  // Only the flag changes on an otherwise recording window, so the empty list is due to it alone.
  desk->detached = true;
  desk->invalidate();
  desktop_.settle();
  EXPECT_TRUE(geometry_.puts.empty()) << "a detached window records nothing";
}

// Each part of the bar is rounded by itself: 6 x 1.3 = 7.8 gives 8, 32 x 1.3 = 41.6 gives 42 and 2
// x 1.3 = 2.6 gives 3, together 53. Scaling the sum of 40 dp at once would give 52.
TEST_F(DeskLoopFixture, LargeWindowsScaleTheInterface) {
  FakeDesktop big;
  // Redirects opening to a second desktop, which is declared before the window and so outlives it.
  // The cast to FakeWindow below relies on this opener.
  env_.opener = &big;
  geometry_.stored = storedGeometry{2560, 1600, "windowed"};
  auto desk = openDeskWindow(env_, {}, true, nullptr);
  ASSERT_TRUE(desk);
  big.settle();
  auto& window = static_cast<FakeWindow&>(*(*desk)->w);
  std::optional<gx::RectF> bar;
  for (const gx::HitArea& a : window.harness().areas()) {
    if (a.tag == &(*desk)->winMenuTag) bar = a.rect;
  }
  ASSERT_TRUE(bar);
  // 2560 dp: scale 1.3, so 6, 32 and 2 dp become 8, 42 and 3 px.
  EXPECT_EQ(bar->h(), 53);
  EXPECT_EQ((*desk)->metric.pxPerDp, 1) << "the window's own metric stays unscaled";
}

TEST_F(DeskLoopFixture, AThemeChangeRethemesTheHomeColoursAndEveryTab) {
  auto [desk, t] = showTab();
  ASSERT_TRUE(desk);
  // Starting from the dark palette makes the light one below proof of a change.
  EXPECT_EQ(t->ui->th.palette.foreground, toGx(kDarkPalette[Role::Text]));
  theme_->Set(theme::Mode::Sunshine);
  EXPECT_TRUE(windowOf(*desk).redrawPending()) << "the theme watch asks for a frame";
  desktop_.settle();
  EXPECT_EQ(t->ui->th.palette.foreground, toGx(kLightPalette[Role::Text]));
  EXPECT_EQ(homeColors.card, kLightPalette[Role::Panel]);
}

TEST_F(DeskLoopFixture, PlacementIsTriedOn30FramesThenTheFirstSizeOnAFreshStore) {
  geometry_.restoreWorks = false;
  geometry_.isFresh = true;
  geometry_.first = std::pair{1152.0f, 720.0f};
  auto desk = openMain();
  ASSERT_TRUE(desk);
  // Allows twice the 30 tries, so the count shows that placement stopped by itself and did not
  // merely run out of frames.
  desktop_.settle(60);
  EXPECT_EQ(geometry_.restores, 30);
  EXPECT_TRUE(desk->placement.placeDone());
  EXPECT_EQ(count(windowOf(*desk).actions, "size 1152x720"), 1);

  // A window that starts maximised never tries.
  FakeDesktop other;
  env_.opener = &other;
  // The fake geometry is shared with the first window, whose 30 tries would otherwise still be
  // counted.
  geometry_.restores = 0;
  geometry_.opensMaximized = true;
  auto maximised = openDeskWindow(env_, {}, true, nullptr);
  ASSERT_TRUE(maximised);
  other.settle();
  EXPECT_EQ(geometry_.restores, 0);
  EXPECT_TRUE((*maximised)->placement.placeDone());
}

}  // namespace
}  // namespace viewerapp::desk_testing
