// The in-session window's layout: rail widths, bar and side forms by dock mode and orientation,
// what the rail holds, the connecting view while connecting or waiting, the workspace once
// connected, the tab bar's hint, the stage's bar controls, the backdrop and the toast on top.
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/connecting_view.h"
#include "viewerapp/workspace/viewer_layout.h"
#include "viewerapp/workspace/workspace_stage.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::KeyedPipe;

class ViewerLayoutTest : public WindowTest {
 protected:
  static std::string text(gx::Harness& h) { return testsupport::joinedText(testsupport::flatten(h.ops())); }
  static bool has(gx::Harness& h, std::string_view part) { return text(h).find(part) != std::string::npos; }
};

TEST_F(ViewerLayoutTest, RailWidthsNarrowBelow480Dp) {
  struct Case {
    int maxWidth;
    float pxPerDp;
    int dock, section;
  };
  const Case cases[] = {{480, 1, 240, 340}, {479, 1, 184, 260}, {960, 2, 480, 680}, {958, 2, 368, 520}};
  for (const Case& c : cases) {
    gx::Harness h({.size = {1200, 600}, .metric = {c.pxPerDp, c.pxPerDp}});
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints({{0, 0}, {c.maxWidth, 600}});
      EXPECT_EQ(dockWidth(ctx), c.dock) << c.maxWidth;
      EXPECT_EQ(sectionDockWidth(ctx), c.section) << c.maxWidth;
    });
  }
}

TEST_F(ViewerLayoutTest, FormFollowsDockModeAndOrientation) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  struct Case {
    gx::Point window;
    dockMode screenDock;
    bool bar;
  };
  const Case cases[] = {
      {{1200, 700}, kDockAuto, false}, {{700, 1200}, kDockAuto, true}, {{700, 1200}, kDockSide, false},
      {{1200, 700}, kDockBar, true},
  };
  for (const Case& c : cases) {
    view->menuDocks[kTabScreen] = c.screenDock;
    gx::Harness h({.size = c.window});
    frame(h, *view, *app);
    frame(h, *view, *app);  // orientation settles in the first frame
    // The rail's menu names its groups in capitals; the bar's groups are captioned in words.
    EXPECT_EQ(shows(h, "SEND TO THE REMOTE"), !c.bar) << c.window.x << " " << int(c.screenDock);
    EXPECT_EQ(shows(h, "Send"), c.bar) << c.window.x << " " << int(c.screenDock);
    EXPECT_TRUE(shows(h, "Screen · Live control"));  // the tab bar's hint, or the rail's
  }
  // Another tab's own dock decides for it: Files on bar in a landscape window.
  view->menuDocks = {kDockSide, kDockBar, kDockAuto, kDockAuto, kDockAuto};
  view->tab = kTabFiles;
  gx::Harness h({.size = {1200, 700}});
  frame(h, *view, *app);
  EXPECT_TRUE(has(h, "Files · Secure transfer"));
  EXPECT_FALSE(shows(h, "Send"));  // no bar controls outside the Screen tab
  EXPECT_FALSE(shows(h, "SEND TO THE REMOTE"));
}

TEST_F(ViewerLayoutTest, OpenRailHoldsTheChatAndTheStageTheScreen) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1200, 700}});
  view->tab = kTabChat;
  frame(h, *view, *app);
  ASSERT_TRUE(railHoldsWorkspace(*view));
  EXPECT_TRUE(has(h, "No messages yet"));
  EXPECT_TRUE(has(h, "Waiting for the remote screen…"));  // the stage shows the picture's place
  // The rail is 340 dp wide with a workspace in it: the chat's empty state is inside it.
  float chatX = -1;
  for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Text)) {
    if (d.text == "No messages yet") chatX = d.rect.min.x;
  }
  EXPECT_GT(chatX, 0);
  EXPECT_LT(chatX, 8 + 340);

  view->railFolded = true;
  frame(h, *view, *app);
  EXPECT_FALSE(railHoldsWorkspace(*view));
  EXPECT_TRUE(has(h, "No messages yet"));
  EXPECT_FALSE(has(h, "Waiting for the remote screen…"));  // folded: the chat moves into the stage
}

TEST_F(ViewerLayoutTest, ConnectingViewUntilConnectedThenTheWorkspace) {
  KeyedPipe pipe;
  auto app = makeApp();
  installPipe(*app, pipe);
  auto view = makeUI();
  gx::Harness h({.size = {1200, 760}});
  ASSERT_EQ(app->state(), kStateWaitingConsent);
  frame(h, *view, *app);
  EXPECT_TRUE(has(h, "Connecting securely…"));
  EXPECT_TRUE(has(h, "waiting for the user to accept…"));
  EXPECT_TRUE(has(h, "Key exchange"));
  EXPECT_TRUE(has(h, "Cancel"));
  EXPECT_FALSE(shows(h, "SEND TO THE REMOTE"));
  app->onCtrl(consent("accepted"));
  frame(h, *view, *app);
  EXPECT_FALSE(has(h, "Connecting securely…"));
  EXPECT_TRUE(shows(h, "SEND TO THE REMOTE"));
}

TEST_F(ViewerLayoutTest, ConnectFormShowsTheErrorCardOnlyWithAnError) {
  auto app = makeApp();
  auto view = makeUI();
  gx::Harness h({.size = {1200, 760}});
  frame(h, *view, *app);
  EXPECT_TRUE(has(h, "Connect to a remote device"));
  EXPECT_TRUE(has(h, "Connect securely"));
  EXPECT_TRUE(has(h, "REMOTE ID OR LAN ADDRESS"));
  EXPECT_FALSE(has(h, "Details ›"));
  app->setState(kStateError, "That machine is already open in another ZVN window.");
  frame(h, *view, *app);
  EXPECT_TRUE(has(h, "Details ›"));
  // The card opens the log.
  gx::RectF card;
  for (const auto& area : h.areas()) {
    if (area.tag == static_cast<gx::Tag>(&view->logBtn2)) card = area.rect;
  }
  ASSERT_FALSE(card.empty());
  h.click({card.min.x + 3, card.min.y + 3});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_TRUE(view->showLog);
}

TEST_F(ViewerLayoutTest, TabBarHintNamesTheHoveredOrCurrentTab) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  view->menuDocks[kTabScreen] = kDockBar;
  gx::Harness h({.size = {1200, 700}});
  frame(h, *view, *app);
  EXPECT_TRUE(has(h, "Screen · Live control"));
  gx::RectF tunnel;
  for (const auto& area : h.areas()) {
    if (area.tag == static_cast<gx::Tag>(&view->tunnelTabBtn)) tunnel = area.rect;
  }
  ASSERT_FALSE(tunnel.empty());
  h.move({tunnel.min.x + 5, tunnel.min.y + 5});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_TRUE(has(h, "Tunnel · Private route"));
  h.move({600, 650});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_TRUE(has(h, "Screen · Live control"));

  // A forbidden current tab leaves the hint empty; the items are Screen and Chat only.
  view->hostNoFiles = true;
  auto items = zvnTabItems(*view);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].index, kTabScreen);
  EXPECT_EQ(items[1].index, kTabChat);
  view->hostNoFiles = false;
  items = zvnTabItems(*view);
  std::vector<int> order;
  for (const auto& it : items) order.push_back(it.index);
  EXPECT_EQ(order, (std::vector<int>{kTabScreen, kTabFiles, kTabTunnel, kTabDrive, kTabChat}));
}

TEST_F(ViewerLayoutTest, BackdropGlowsAndDotsSitAtTheirPlaces) {
  gx::Harness h({.size = {800, 600}});
  h.frame([&](gx::Frame& f) { zvnWorkspaceBackdrop(f.context()); });
  const auto all = testsupport::flatten(h.ops());
  const auto glows = testsupport::ofKind(all, OpKind::FillEllipse);
  ASSERT_EQ(glows.size(), 2u);
  EXPECT_EQ(glows[0].rect, gx::RectF(470, -150, 930, 310));
  EXPECT_EQ(glows[0].color, (gx::Color{16, 150, 215, 13}));
  EXPECT_EQ(glows[1].rect, gx::RectF(-180, 360, 180, 720));
  const auto dots = testsupport::ofKind(all, OpKind::FillRoundRect);
  ASSERT_EQ(dots.size(), 5u);
  EXPECT_EQ(dots[3].rect.min, gx::PointF(745, 535));
  EXPECT_EQ(dots[4].color, paletteColor(Role::Accent).withAlpha(69));
  EXPECT_FLOAT_EQ(dots[0].rect.w(), 4);
}

TEST_F(ViewerLayoutTest, ToastShowsAtTheTopOverTheConnectingView) {
  auto app = makeApp();
  auto view = makeUI();
  gx::Harness h({.size = {1200, 760}});
  view->receipt.showToastFor("Copied", std::chrono::seconds(5), h.clock());
  frame(h, *view, *app);
  float y = -1;
  for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::Text)) {
    if (d.text == "Copied") y = d.rect.min.y;
  }
  EXPECT_GE(y, 10);
  EXPECT_LT(y, 60);
}

}  // namespace
}  // namespace viewerapp::testing_window
