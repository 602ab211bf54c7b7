// The floating bar of full screen: where it stands and how drags and a smaller window keep it
// inside, its colours over the picture, one row or two, the buttons the host's flags take away,
// the Chat count, the grip's double click, and the cube it folds into.
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/fs_toolbox.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::KeyedPipe;

class FsToolboxTest : public WindowTest {
 protected:
  std::unique_ptr<ui> fullScreenUI() {
    auto view = makeUI();
    view->isFullscreen = true;
    view->wantFullscreen = true;
    return view;
  }
};

TEST_F(FsToolboxTest, PlacementStartsAtTheCornerAndStaysInside) {
  const gx::Point size{300, 50}, window{1000, 700};
  struct Case {
    const char* name;
    gx::PointF pos;
    bool placed;
    gx::Point window;
    gx::PointF want;
    bool onLeft;
  };
  const Case cases[] = {
      {"first", {0, 0}, false, window, {686, 636}, false},
      {"kept", {100, 200}, true, window, {100, 200}, true},
      {"past the right and bottom", {900, 690}, true, window, {700, 650}, false},
      {"past the left and top", {-40, -5}, true, window, {0, 0}, true},
      {"a smaller window pulls it in", {686, 636}, true, {600, 400}, {300, 350}, false},
      {"a window narrower than the bar", {50, 10}, true, {200, 400}, {0, 10}, false},
  };
  for (const Case& c : cases) {
    const barPlacement p = placeFloatingBar(c.pos, c.placed, size, c.window, 14);
    EXPECT_EQ(p.pos, c.want) << c.name;
    EXPECT_EQ(p.onLeft, c.onLeft) << c.name;
  }
  EXPECT_EQ(toolboxChatLabel(0), "Chat");
  EXPECT_EQ(toolboxChatLabel(12), "Chat (12)");
}

TEST_F(FsToolboxTest, ToolboxDrawsItsColoursAndCountsTheChat) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  for (int i = 0; i < 12; ++i) {
    wire::Msg line = msg("chat");
    line.Name = "host";
    line.Text = "hi";
    app->onCtrl(line);
  }
  auto view = fullScreenUI();
  gx::Harness h({.size = {1600, 900}});
  frame(h, *view, *app);
  const auto all = drawnOps(h);
  bool box = false;
  for (const auto& d : testsupport::ofKind(all, OpKind::FillRoundRect)) box = box || d.color == kToolboxFill;
  EXPECT_TRUE(box);
  EXPECT_EQ(textOp(all, "Chat (12)")->second.color, kToolboxAmber);
  EXPECT_EQ(textOp(all, "Disconnect")->second.color, kToolboxRed);
  EXPECT_EQ(fillBehind(h, "Win"), kToolboxButtonFill);
  EXPECT_EQ(textOp(all, "100%")->second.color, kToolboxScaleInk);
  ASSERT_TRUE(textOp(all, "Remote sound · off"));
  EXPECT_EQ(textOp(all, "Remote sound · off")->second.color, kToolboxInk);
  // First placed 14 dp from the bottom-right corner.
  EXPECT_FLOAT_EQ(view->fsBarPos.x + float(view->fsBarSize.x), 1600 - 14);
  EXPECT_FLOAT_EQ(view->fsBarPos.y + float(view->fsBarSize.y), 900 - 14);
  // Fit is the selected toggle: the chrome accent at alpha 210.
  EXPECT_EQ(fillBehind(h, "Fit")->a, 210);

  tap(h, *view, *app, &view->fsChatBtn);
  frame(h, *view, *app);
  EXPECT_TRUE(view->fsChatOpen);
  EXPECT_TRUE(shows(h, "Chat")) << "opened, the count is read";
  EXPECT_EQ(app->snapshot().chatUnread, 0);

  // Sound switched on: the button says so in amber.
  app->toggleAudio();
  frame(h, *view, *app);
  ASSERT_TRUE(textOp(drawnOps(h), "Remote sound · on"));
  EXPECT_EQ(textOp(drawnOps(h), "Remote sound · on")->second.color, kToolboxAmber);
  EXPECT_FALSE(textOp(drawnOps(h), "Remote sound · off"));
}

TEST_F(FsToolboxTest, ButtonsTheHostForbidsLeaveTheirNeighboursTenDpApart) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  wire::Msg info = msg("hostinfo");
  info.NoAudio = true;
  app->onCtrl(info);
  wire::Msg role = msg("role");
  role.Control = true;
  role.NoFiles = true;
  app->onCtrl(role);
  auto view = fullScreenUI();
  gx::Harness h({.size = {1600, 900}});
  frame(h, *view, *app);
  EXPECT_FALSE(h.pointOn(&view->driveCard->mountBtn));
  EXPECT_FALSE(h.pointOn(&view->fsAudioBtn));
  EXPECT_NEAR(areaOf(h, &view->fsWinBtn).min.x - areaOf(h, &view->fsChatBtn).max.x, 10, 0.5);
  EXPECT_NEAR(areaOf(h, &view->fsExitBtn).min.x - areaOf(h, &view->fsCadBtn).max.x, 10, 0.5);
}

TEST_F(FsToolboxTest, NarrowWindowStacksActionsOnTopAlignedToTheBarsSide) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = fullScreenUI();
  gx::Harness h({.size = {700, 600}});
  frame(h, *view, *app);
  frame(h, *view, *app);
  const gx::RectF chat = areaOf(h, &view->fsChatBtn), fit = areaOf(h, &view->fitBtn);
  ASSERT_FALSE(chat.empty());
  EXPECT_LT(chat.max.y, fit.min.y) << "actions on top";
  EXPECT_FALSE(view->fsBarOnLeft);
  // In the right half both rows end at the bar's right edge (less its 6 dp padding).
  const float right = view->fsBarPos.x + float(view->fsBarSize.x) - 6;
  EXPECT_NEAR(areaOf(h, &view->fsDiscBtn).max.x, right, 1);
  EXPECT_NEAR(areaOf(h, &view->oneBtn).max.x, right, 1);

  gx::Harness wide({.size = {1800, 600}});
  frame(wide, *view, *app);
  EXPECT_NEAR(mid(areaOf(wide, &view->fsChatBtn)).y, mid(areaOf(wide, &view->fitBtn)).y, 1) << "one row";
}

TEST_F(FsToolboxTest, MovesReadTogetherInOneFrameLeaveTheGrabbedPointUnderThePointer) {
  // A busy window reads several pointer moves in one frame; each is relative to the bar where the
  // last frame drew it.
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = fullScreenUI();
  gx::Harness h({.size = {1600, 900}});
  frame(h, *view, *app);
  const gx::RectF grip = areaOf(h, view->fsBarDrag.target.tag());
  ASSERT_FALSE(grip.empty());
  h.press(mid(grip));
  frame(h, *view, *app);
  const gx::PointF before = view->fsBarPos;
  for (int step = 1; step <= 4; ++step) h.move(mid(grip) - gx::PointF{100.0f * float(step), 50.0f * float(step)});
  frame(h, *view, *app);
  EXPECT_EQ(view->fsBarPos, (before - gx::PointF{400, 200}));
  h.release(mid(grip) - gx::PointF{400, 200});
  frame(h, *view, *app);
  EXPECT_EQ(view->fsBarPos, (before - gx::PointF{400, 200})) << "released where the last move left it";
}

TEST_F(FsToolboxTest, GripDragsFoldsAndDoubleClicks) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = fullScreenUI();
  gx::Harness h({.size = {1600, 900}});
  frame(h, *view, *app);
  const gx::PointF start = view->fsBarPos;
  const gx::RectF grip = areaOf(h, view->fsBarDrag.target.tag());
  ASSERT_FALSE(grip.empty());
  // A drag far past the top-left corner leaves the bar touching it.
  h.press(mid(grip));
  frame(h, *view, *app);
  h.move(mid(grip) - gx::PointF{3000, 3000});
  frame(h, *view, *app);
  h.release(mid(grip) - gx::PointF{3000, 3000});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(view->fsBarPos, (gx::PointF{0, 0})) << start.x;

  // Fold: the cube at the toolbox's top-left, 44 dp square.
  tap(h, *view, *app, &view->fsFoldBtn);
  frame(h, *view, *app);
  ASSERT_TRUE(view->fsFolded);
  EXPECT_EQ(view->fsBarSize, (gx::Point{44, 44}));
  EXPECT_EQ(view->fsBarPos, (gx::PointF{0, 0}));
  EXPECT_FALSE(h.pointOn(&view->fsExitBtn));
  tap(h, *view, *app, &view->fsCubeBtn);
  frame(h, *view, *app);
  EXPECT_FALSE(view->fsFolded);

  // Two clicks on the grip within 500 ms span the window (with two displays).
  multiMon_ = true;
  const gx::RectF mark = areaOf(h, &view->fsMarkBtn);
  // Press and release take a frame each; a click reaches the controls in the frame after.
  h.click(mid(mark));
  for (int i = 0; i < 3; ++i) frame(h, *view, *app);
  EXPECT_FALSE(view->spanAll);
  h.clock().advance(std::chrono::milliseconds(200));
  h.click(mid(mark));
  for (int i = 0; i < 3; ++i) frame(h, *view, *app);
  EXPECT_TRUE(view->spanAll);
}

}  // namespace
}  // namespace viewerapp::testing_window
