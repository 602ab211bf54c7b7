// The main window's options at opening: title, size from the remembered geometry or the first
// tab's preferences, the minimum size, no decorations, and the opening mode.
#include "desk_fixture.h"

namespace viewerapp::desk_testing {
namespace {

using MainWindowTest = DeskTest;

// Remembered geometry wins over the tab's preferences: 1300x800 is used although the preferences
// say 900x700. Without it, preferences count only when there is a first tab, and otherwise the
// size is 1040x680.
TEST_F(MainWindowTest, TitleSizeAndDecorations) {
  struct Case {
    const char* name;
    std::optional<storedGeometry> stored;
    bool firstTab;
    int prefW, prefH;
    float wantW, wantH;
  };
  // The limits are inclusive, 480 to 12000 wide and 360 to 8000 high. One side outside them drops
  // both: 470x700 gives 1040x680, not 1040x700. The lowest pair passes unchanged even though it
  // lies below the 680x420 minimum checked further down.
  const Case cases[] = {
      {"nothing stored", std::nullopt, false, 0, 0, 1040, 680},
      {"remembered", storedGeometry{1300, 800, "windowed"}, true, 900, 700, 1300, 800},
      {"tab preferences", std::nullopt, true, 900, 700, 900, 700},
      {"lowest preferences", std::nullopt, true, 480, 360, 480, 360},
      {"largest preferences", std::nullopt, true, 12000, 8000, 12000, 8000},
      {"width 470", std::nullopt, true, 470, 700, 1040, 680},
      {"height 8001", std::nullopt, true, 900, 8001, 1040, 680},
      {"preferences without a tab", std::nullopt, false, 900, 700, 1040, 680},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    geometry_.stored = c.stored;
    // Written anew for every row, zeros included, so no row inherits the preferences of the one
    // before.
    ASSERT_TRUE(store_->savePrefsField([&](Prefs& p) {
      p.winW = c.prefW;
      p.winH = c.prefH;
    }));
    auto first = c.firstTab ? makeTab("10.0.0.7") : nullptr;
    const gx::WindowOptions o = mainWindowOptions(geometry_, {}, first.get());
    EXPECT_EQ(o.title, "ZVN Viewer — connect to a computer");
    EXPECT_EQ(o.widthDp, c.wantW);
    EXPECT_EQ(o.heightDp, c.wantH);
    EXPECT_EQ(o.minWidthDp, 680);
    EXPECT_EQ(o.minHeightDp, 420);
    EXPECT_FALSE(o.decorated);
  }
}

// A stored full screen is kept only when there is a first tab and connecting was asked for; with
// either missing the window opens maximised. A reset gives full screen even over a stored
// "windowed", and opensMaximized likewise overrides it with Maximized.
TEST_F(MainWindowTest, OpeningMode) {
  struct Case {
    const char* name;
    const char* storedMode;
    bool reset, opensMaximized, firstTab, connect;
    gx::WindowMode want;
  };
  const Case cases[] = {
      {"plain", "windowed", false, false, false, false, gx::WindowMode::Windowed},
      {"reset asked", "windowed", true, false, false, false, gx::WindowMode::Fullscreen},
      {"full screen, connecting", "fullscreen", false, false, true, true, gx::WindowMode::Fullscreen},
      {"full screen, not connecting", "fullscreen", false, false, true, false, gx::WindowMode::Maximized},
      {"full screen, connect without a tab", "fullscreen", false, false, false, true, gx::WindowMode::Maximized},
      {"maximised", "maximized", false, false, false, false, gx::WindowMode::Maximized},
      {"displays changed", "windowed", false, true, false, false, gx::WindowMode::Maximized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size stays the same in all rows, so only the mode, the two flags and the tab can change
    // the result.
    geometry_.stored = storedGeometry{1100, 700, c.storedMode};
    geometry_.resetFlag = c.reset;
    geometry_.opensMaximized = c.opensMaximized;
    StartOpts opts;
    opts.autoConnect = c.connect;
    auto first = c.firstTab ? makeTab("10.0.0.7") : nullptr;
    EXPECT_EQ(mainWindowOptions(geometry_, opts, first.get()).mode, c.want);
  }
}

// The tab is bound to the window in both rounds; autoConnect decides only whether it is shown or
// the home page stays active.
TEST_F(MainWindowTest, TheFirstTabIsBoundAndShownOnlyWithConnect) {
  for (const bool connect : {false, true}) {
    SCOPED_TRACE(connect);
    StartOpts opts;
    opts.autoConnect = connect;
    opts.view = true;
    auto desk = openMain(makeTab("10.0.0.7"), opts);
    ASSERT_TRUE(desk);
    EXPECT_EQ(desk->homeActive, !connect);
    EXPECT_FALSE(desk->control) << "\"-view\": sessions opened here do not ask for control";
    ASSERT_EQ(desk->tabs.size(), 1u);
    EXPECT_TRUE(desk->tabs[0]->ui->zvnCloseSession);
    EXPECT_EQ(process_.primaryWindow.load(), desk.get());
    // close() merely marks the window; settling runs the passes that deliver its destroy event, so
    // the next round does not open beside a window that is still live.
    desk->w->close();
    desktop_.settle();
  }
}

}  // namespace
}  // namespace viewerapp::desk_testing
