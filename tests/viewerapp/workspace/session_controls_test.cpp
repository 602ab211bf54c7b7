// The session menu in its rail and bar forms, the workspace buttons, the picture panel and the
// rules behind them: the stats line, the zoom readout, the monitor chips and what they send, the
// chips the host's flags take away, the Chat badge, the colour strips and tiles.
#include <set>

#include "viewerapp/screen/input_messages.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/picture_panel.h"
#include "viewerapp/workspace/session_controls.h"

namespace viewerapp::testing_window {
namespace {

using gx::detail::OpKind;
using testing_support::eventually;
using testing_support::HostInbox;
using testing_support::KeyedPipe;

// The fill the tests look for on a chosen chip, on the current workspace button and behind a
// chosen colour tile. It is compared for exact equality, alpha included, so a tint or a fade on a
// lit control fails these tests.
constexpr gx::Color kYellow{255, 211, 0, 255};

class SessionControlsTest : public WindowTest {
 protected:
  // A connected tab drawn in the side rail of a landscape window.
  struct tabUnderTest {
    // The tests bind plain references to these two members, so the returned struct has to stay a
    // named local for as long as the references are used.
    std::shared_ptr<App> app;
    std::unique_ptr<ui> view;
  };
  // The pipe belongs to the test and is declared before the tab, so it is destroyed after the app
  // that talks over it. Only the Screen tab's dock is set here; a test that wants the bar form
  // overwrites the same entry.
  tabUnderTest sideTab(KeyedPipe& pipe) {
    auto app = connected(pipe);
    auto view = makeUI();
    view->menuDocks[kTabScreen] = kDockSide;
    return {app, std::move(view)};
  }
};

TEST_F(SessionControlsTest, StatsLineNamesWhatIsKnown) {
  struct Case {
    int64_t w, h;
    const char* codec;
    int64_t fps, kbps;
    const char* want;
  };
  // A piece with an empty or zero value is dropped along with its separator, so 1280×720 alone has
  // no trailing dot. The rate changes unit at 1000: 999 stays in kbit/s, 1000 reads 1.0 Mbit/s. A
  // width or height of zero or less empties the whole line, even when codec and rate are known.
  const Case cases[] = {
      {1920, 1080, "H.264", 30, 1536, "1920×1080 · H.264 · 30 fps · 1.5 Mbit/s"},
      {1280, 720, "", 0, 0, "1280×720"},
      {800, 600, "JPEG", 0, 999, "800×600 · JPEG · 999 kbit/s"},
      {800, 600, "", 12, 1000, "800×600 · 12 fps · 1.0 Mbit/s"},
      {0, 600, "JPEG", 30, 1000, ""},
      {800, -1, "", 0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(statsLine(c.w, c.h, c.codec, c.fps, c.kbps), c.want) << c.want;
  // The first argument chooses between the size alone and the whole stats line. With a zero size
  // even the long form is empty.
  EXPECT_EQ(sizeReadoutText(false, 1920, 1080, true, "H.264", 30, 1536), "1920×1080");
  EXPECT_EQ(sizeReadoutText(true, 1920, 1080, true, "H.264", 30, 1536), "1920×1080 · H.264 · 30 fps · 1.5 Mbit/s");
  EXPECT_EQ(sizeReadoutText(true, 0, 0, false, "", 0, 0), "") << "nothing before the first picture";
}

TEST_F(SessionControlsTest, ZoomReadoutFollowsTheScaleInForce) {
  auto view = makeUI();
  // Fit is still on and no picture has set a fit scale, so the readout falls back to 100%.
  EXPECT_EQ(zoomReadoutText(currentScale(*view)), "100%") << "fitting before the first picture";
  view->lastFitScale = 0.5;
  // Zooming in starts from the scale the fit gave, not from 1: 0.5 × 1.25 = 0.625. It also turns
  // fit off, otherwise the new scale would have no effect. The readout rounds 62.5 up to 63%.
  zoomIn(*view);
  EXPECT_FALSE(view->zoomFit);
  EXPECT_DOUBLE_EQ(view->zoomScale, 0.625);
  EXPECT_EQ(zoomReadoutText(currentScale(*view)), "63%");
  EXPECT_EQ(chatBadgeText(0), "");
  // Nine is the last count shown exactly; from ten on the badge stays at "9+" and so keeps a
  // bounded width.
  EXPECT_EQ(chatBadgeText(9), "9");
  EXPECT_EQ(chatBadgeText(10), "9+");
}

TEST_F(SessionControlsTest, RailShowsTheMenuOnTheScreenTabOnly) {
  KeyedPipe pipe;
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  gx::Harness h({.size = {1200, 760}});
  frame(h, *view, *app);
  frame(h, *view, *app);
  // The captions are in capitals in the rail and in mixed case in the bar, which lets other tests
  // tell the two forms apart by text alone.
  for (const char* text : {"VIEW", "PICTURE", "SEND TO THE REMOTE", "Fit", "1:1", "Full screen", "Win",
                           "Ctrl Alt Del", "Restart…", "Remote sound off", "100%", "Auto · 32 shades",
                           "Screen · Live control"}) {
    EXPECT_TRUE(shows(h, text)) << text;
  }
  EXPECT_FALSE(shows(h, "DISPLAY")) << "no monitor choice without two monitors";
  // Zoom in from the rail: a fixed zoom, and the readout follows.
  view->lastFitScale = 0.5;
  // The tap goes through the drawn button, so this covers the wiring as well as the arithmetic:
  // half scale becomes 0.625. The readout is text from the last frame, hence the redraw before it
  // is read.
  tap(h, *view, *app, &view->zoomInBtn);
  frame(h, *view, *app);
  EXPECT_FALSE(view->zoomFit);
  EXPECT_TRUE(shows(h, "63%"));
  // "1:1" is lit only with fit off and the zoom exactly 1; Fit is lit while fitting.
  EXPECT_EQ(fillBehind(h, "1:1"), chromeColor(3).withAlpha(11));
  // At 0.625 neither chip was lit. From here the two exclude each other: each tap must light its
  // own chip and put out the other one.
  tap(h, *view, *app, &view->oneBtn);
  frame(h, *view, *app);
  EXPECT_EQ(fillBehind(h, "1:1"), kYellow);
  EXPECT_NE(fillBehind(h, "Fit"), kYellow);
  tap(h, *view, *app, &view->fitBtn);
  frame(h, *view, *app);
  EXPECT_EQ(fillBehind(h, "Fit"), kYellow);
  EXPECT_NE(fillBehind(h, "1:1"), kYellow);

  // Elsewhere the rail holds only the icons and the hint.
  view->tab = kTabTunnel;
  // The tab was assigned directly, without a button, so this frame has to rebuild the rail from
  // the view's state alone.
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "Tunnel · Private route"));
  EXPECT_FALSE(shows(h, "VIEW"));
  // Looking for the button's pointer area, and not just its text, shows that a hidden control
  // cannot be tapped on another tab.
  EXPECT_FALSE(h.pointOn(&view->zoomInBtn));
}

TEST_F(SessionControlsTest, MonitorChipsSendTheirIndex) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  // The message is handed straight to the app's control handler, as if the host had sent it; the
  // chips come from its count on the next frame.
  wire::Msg monitors = msg("monitors");
  monitors.Count = 3;
  app->onCtrl(monitors);
  gx::Harness h({.size = {1200, 900}});
  frame(h, *view, *app);
  for (const char* chip : {"DISPLAY", "1", "2", "3", "All"}) EXPECT_TRUE(shows(h, chip)) << chip;
  // The chips are labelled from 1 but send from 0, so the chip reading "2" sends index 1. The
  // first chip's index 0 is left off the wire, which is why its message is expected with the kind
  // alone, and All sends -1.
  tap(h, *view, *app, &view->monBtns[1]);
  tap(h, *view, *app, &view->monBtns[0]);
  tap(h, *view, *app, &view->monAllBtn);
  const auto sent = awaitSent(inbox, 3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(json(sent[0]), json(R"({"kind":"monitor","index":1})"));
  EXPECT_EQ(json(sent[1]), json(R"({"kind":"monitor"})"));
  EXPECT_EQ(json(sent[2]), json(R"({"kind":"monitor","index":-1})"));
  frame(h, *view, *app);
  // The test feeds in no reply between the last tap and this frame, so the chip lights from the
  // viewer's own choice.
  EXPECT_EQ(fillBehind(h, "All"), kYellow);

  // One monitor: no choice in either form.
  monitors.Count = 1;
  app->onCtrl(monitors);
  // Both spellings of the caption are checked in both docks, so a caption from the wrong form
  // would be caught too.
  for (dockMode dock : {kDockSide, kDockBar}) {
    view->menuDocks[kTabScreen] = dock;
    frame(h, *view, *app);
    EXPECT_FALSE(shows(h, "DISPLAY")) << int(dock);
    EXPECT_FALSE(shows(h, "Display")) << int(dock);
    EXPECT_FALSE(shows(h, "All")) << int(dock);
  }
}

TEST_F(SessionControlsTest, MonitorChipsWrapIntoRowsOfEqualCellsInTheRail) {
  KeyedPipe pipe;
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  gx::Harness h({.size = {1200, 1400}});
  struct Case {
    int64_t monitors;
    bool oneRow;
  };
  // With the All chip added, 3 monitors make 4 chips, which must share one row, and 16 make 17,
  // which must wrap.
  for (const Case c : {Case{3, true}, Case{16, false}}) {
    wire::Msg monitors = msg("monitors");
    monitors.Count = c.monitors;
    app->onCtrl(monitors);
    frame(h, *view, *app);
    frame(h, *view, *app);
    // The picture chip spans the rail's inner width: every monitor chip stays within it.
    const gx::RectF span = areaOf(h, &view->pictureBtn);
    // An empty span would make the bounds below meaningless, so the test stops here if the picture
    // chip was not drawn.
    ASSERT_FALSE(span.empty());
    std::vector<gx::RectF> chips;
    // Every button in the list must have been drawn: one left over beyond the reported count would
    // have no area and fail the emptiness check below.
    for (auto& b : view->monBtns) chips.push_back(areaOf(h, &b));
    chips.push_back(areaOf(h, &view->monAllBtn));
    const auto all = drawnOps(h);
    // Collects the distinct top edges, one for each row. Floats are compared exactly, so chips of
    // the same row must share the very same top.
    std::set<float> rows;
    for (size_t i = 0; i < chips.size(); ++i) {
      const gx::RectF& r = chips[i];
      const std::string name = i + 1 == chips.size() ? "All" : std::to_string(i + 1);
      ASSERT_FALSE(r.empty()) << c.monitors << " monitors, chip " << name;
      EXPECT_GE(r.min.x, span.min.x) << c.monitors << " monitors, chip " << name;
      EXPECT_LE(r.max.x, span.max.x) << c.monitors << " monitors, chip " << name;
      // Equal shares of the row, each a whole number of pixels: within one of each other.
      EXPECT_NEAR(r.max.x - r.min.x, chips[0].max.x - chips[0].min.x, 1) << "equal cells, chip " << name;
      // Each chip is compared only with the ones before it, which covers every pair once. Edges
      // that touch count as apart, so a zero gap would pass here.
      for (size_t j = 0; j < i; ++j) {
        const bool apart = r.min.x >= chips[j].max.x || chips[j].min.x >= r.max.x || r.min.y >= chips[j].max.y ||
                           chips[j].min.y >= r.max.y;
        EXPECT_TRUE(apart) << c.monitors << " monitors: chip " << name << " overlaps chip " << j + 1;
      }
      // The chip's own text starts inside it, past its inset.
      bool inside = false;
      // The position decides, not the text alone, because a digit such as "1" may be drawn
      // elsewhere in the window. Only the text's starting corner is tested, at least 8 px in from
      // the chip's left edge; its right end is not.
      for (const auto& d : all) {
        if (d.kind == OpKind::Text && d.text == name && d.rect.min.x >= r.min.x + 8 && d.rect.min.x < r.max.x &&
            d.rect.min.y >= r.min.y && d.rect.min.y < r.max.y) {
          inside = true;
        }
      }
      EXPECT_TRUE(inside) << c.monitors << " monitors: the text " << name << " is not inside its chip";
      rows.insert(r.min.y);
    }
    EXPECT_EQ(rows.size() == 1, c.oneRow) << c.monitors << " monitors in " << rows.size() << " rows";
  }
}

TEST_F(SessionControlsTest, HostFlagsTakeTheirChipsAway) {
  KeyedPipe pipe;
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  gx::Harness h({.size = {1200, 760}});
  wire::Msg info = msg("hostinfo");
  info.NoAudio = true;
  info.NoRestart = true;
  app->onCtrl(info);
  // The rail and the bar are built differently, so each has to honour the flags. The view is kept
  // while its dock changes.
  for (dockMode dock : {kDockSide, kDockBar}) {
    view->menuDocks[kTabScreen] = dock;
    frame(h, *view, *app);
    frame(h, *view, *app);
    EXPECT_FALSE(h.pointOn(&view->audioBtn)) << int(dock);
    EXPECT_FALSE(h.pointOn(&view->restartBtn)) << int(dock);
    // The Ctrl+Alt+Del chip has no flag set against it. Finding it shows the menu was drawn at
    // all, so the two missing chips are missing because of the flags.
    EXPECT_TRUE(h.pointOn(&view->cadBtn)) << int(dock);
  }
  // A later host message can give the chips back: the flags follow the latest one and do not stick
  // once set.
  info.NoAudio = false;
  info.NoRestart = false;
  app->onCtrl(info);
  for (dockMode dock : {kDockSide, kDockBar}) {
    view->menuDocks[kTabScreen] = dock;
    frame(h, *view, *app);
    EXPECT_TRUE(h.pointOn(&view->audioBtn)) << int(dock);
    EXPECT_TRUE(h.pointOn(&view->restartBtn)) << int(dock);
  }
}

TEST_F(SessionControlsTest, BarFormGroupsTheControlsAboveThePicture) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  view->menuDocks[kTabScreen] = kDockBar;
  gx::Harness h({.size = {1400, 760}});
  frame(h, *view, *app);
  for (const char* caption : {"View", "Picture", "Send"}) EXPECT_TRUE(shows(h, caption)) << caption;
  EXPECT_FALSE(shows(h, "SEND TO THE REMOTE"));
  EXPECT_FALSE(shows(h, "Remote sound off")) << "the bar's sound chip has no text beside it";
  // The bar's groups are bottom-aligned above the stage's content.
  const gx::RectF win = areaOf(h, &view->winKeyBtn), fit = areaOf(h, &view->fitBtn);
  // Without this check two undrawn buttons would both have empty areas and could pass the
  // alignment comparison.
  ASSERT_FALSE(win.empty());
  // The Win key stands for the Send group and Fit for the View group: equal bottoms show the
  // alignment, and the next check puts Send to the right of View.
  EXPECT_FLOAT_EQ(win.max.y, fit.max.y);
  EXPECT_GT(win.min.x, fit.max.x);
}

TEST_F(SessionControlsTest, WorkspaceButtonsCarryTheChatBadgeAndTheCurrentTab) {
  KeyedPipe pipe;
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  gx::Harness h({.size = {1200, 760}});
  struct Case {
    int unread;
    const char* badge;
  };
  // The counts must rise from case to case. The loop below only tops up the unread total, so the
  // second case adds 3 lines to the 9 already there; in the other order the second case would add
  // nothing.
  for (const Case& c : {Case{9, "9"}, Case{12, "9+"}}) {
    wire::Msg line = msg("chat");
    line.Name = "host";
    line.Text = "hi";
    while (app->snapshot().chatUnread < c.unread) app->onCtrl(line);
    frame(h, *view, *app);
    const auto all = drawnOps(h);
    // The result pairs the text with its place in the drawing order. That place is needed below to
    // find the fill painted beneath the badge and not something drawn over it later.
    const auto op = textOp(all, c.badge);
    ASSERT_TRUE(op) << c.badge;
    // The badge sits on the Chat button, in the error colour, with white text.
    EXPECT_TRUE(areaOf(h, &view->chatTabBtn).contains(op->second.rect.min)) << c.badge;
    EXPECT_EQ(op->second.color, gx::kWhite);
    // The point is moved 1 px inwards so that it lies inside the text's box and not on its edge.
    EXPECT_EQ(fillUnder(all, op->first, op->second.rect.min + gx::PointF{1, 1}), paletteColor(Role::Error));
  }
  // The current tab's button is yellow whether hovered or not.
  const gx::RectF screen = areaOf(h, &view->screenTabBtn);
  h.move(mid(screen));
  frame(h, *view, *app);
  frame(h, *view, *app);
  const auto all = drawnOps(h);
  // Passing the full length of the list considers everything drawn, so this is the topmost fill at
  // the button's middle while the pointer rests on it.
  EXPECT_EQ(fillUnder(all, all.size(), mid(screen)), kYellow);
  // The folded rail switches the workspace without unfolding; only its chevron unfolds.
  view->railFolded = true;
  frame(h, *view, *app);
  tap(h, *view, *app, &view->driveTabBtn);
  EXPECT_EQ(view->tab, kTabDrive);
  EXPECT_TRUE(view->railFolded);
  // The Chat tab has not been opened, so the 12 unread lines still count.
  EXPECT_TRUE(shows(h, "9+")) << "the folded rail carries the badge too";
  tap(h, *view, *app, &view->railFoldBtn);
  EXPECT_FALSE(view->railFolded);
}

TEST_F(SessionControlsTest, HintLineAddsTheSizeAndOpensTheStats) {
  KeyedPipe pipe;
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  gx::Harness h({.size = {1200, 760}});
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "Screen · Live control")) << "no size before a picture";
  // With no size to show, the hint offers nothing to press, so the stats button has no pointer
  // area.
  EXPECT_FALSE(h.pointOn(&view->statsBtn));
}

TEST_F(SessionControlsTest, HueColourAndStripsFollowTheirSteps) {
  struct Hue {
    float h, v;
    gx::Color want;
  };
  // The hue runs from 0 to 1 round the wheel, and 1 comes back to red. Channels are cut down, not
  // rounded: at 0.125 green is 0.75 × 255 = 191.25, giving 191. At hue 0.25 and brightness 0.78,
  // green is 198.9, giving 198, and red is half of that, 99.45, giving 99.
  const Hue hues[] = {{0, 1, {255, 0, 0, 255}},       {0.5f, 1, {0, 255, 255, 255}}, {0.125f, 1, {255, 191, 0, 255}},
                      {1, 1, {255, 0, 0, 255}},       {0.25f, 0.78f, {99, 198, 0, 255}}};
  for (const Hue& c : hues) EXPECT_EQ(hueColor(c.h, c.v), c.want) << c.h << " " << c.v;

  struct Strip {
    int step;
    size_t rects;
  };
  // From 8 up the strip has one cell for each colour. Steps 0 and 1 name full colour and grey, not
  // a number of cells, and are both drawn as 32.
  for (const Strip& c : {Strip{1, 32}, Strip{0, 32}, Strip{8, 8}, Strip{16, 16}, Strip{32, 32}}) {
    gx::Harness h({.size = {100, 40}});
    gx::Dims size;
    h.frame([&](gx::Frame& f) { size = colorStrip(f.context(), c.step); });
    const auto rects = testsupport::ofKind(drawnOps(h), OpKind::FillRect);
    EXPECT_EQ(rects.size(), c.rects) << c.step;
    EXPECT_EQ(size.w, 100);
    EXPECT_EQ(size.h, 12);
    if (c.step == 1) {
      // The grey strip starts at 40 and not at black, and ends at full white.
      EXPECT_EQ(rects.front().color, (gx::Color{40, 40, 40, 255}));
      EXPECT_EQ(rects.back().color, (gx::Color{255, 255, 255, 255}));
    }
    if (c.step == 16) {  // two rows of 5 px a 1 px gap apart; cells 11 px with 1 px between
      // Cells are drawn row by row, so index 8 begins the second row. The rectangle is given by
      // its corners: x 0 to 11, y 6 to 11. Eight cells with 7 gaps leave 93 of the 100 px, and an
      // eighth of that is 11 whole pixels.
      EXPECT_EQ(rects[8].rect, gx::RectF(0, 6, 11, 11));
      EXPECT_EQ(rects[1].rect.min.x, 12);
    }
  }
  gx::Harness none({.size = {0, 40}});
  // Starts at 1 so that a width of 0 afterwards can only come from the strip's own answer. With no
  // room it must draw no cells at all.
  gx::Dims size{1, 1, 0};
  none.frame([&](gx::Frame& f) { size = colorStrip(f.context(), 8); });
  EXPECT_EQ(size.w, 0);
  EXPECT_TRUE(testsupport::ofKind(drawnOps(none), OpKind::FillRect).empty());

  // Both functions take the colour step, not a tile's index. The tile has the short name and the
  // picture label the longer one.
  EXPECT_EQ(colorTileName(0), "Full");
  EXPECT_EQ(colorTileName(1), "Grey");
  EXPECT_EQ(colorTileName(8), "8 colours");
  EXPECT_EQ(colorStepName(32), "32 shades");
  EXPECT_EQ(colorStepName(0), "Full colour");
}

TEST_F(SessionControlsTest, PictureChipAndTilesSendAndShowTheChoice) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  EXPECT_EQ(pictureLabel(*view), "Auto · 32 shades");
  gx::Harness h({.size = {1200, 900}});
  frame(h, *view, *app);
  tap(h, *view, *app, &view->pictureBtn);
  frame(h, *view, *app);
  // The tiles exist only while the panel is open, so there is no point in going on if the tap did
  // not open it.
  ASSERT_TRUE(view->pictureOpen);
  for (const char* tile : {"Full", "Grey", "16 colours", "8 colours", "Quality", "Colours"}) {
    EXPECT_TRUE(shows(h, tile)) << tile;
  }
  EXPECT_FALSE(shows(h, "32 colours")) << "32 has no tile";
  // A tile's outline is the yellow behind its whole card.
  const auto outlined = [&](size_t index) {
    // The yellow must match the tile's area exactly, so a smaller yellow piece inside the card
    // does not count. It reads the last frame drawn, so a tap needs a new frame before asking
    // again.
    const gx::RectF tile = areaOf(h, &view->colorTileBtns[index]);
    for (const auto& d : testsupport::ofKind(drawnOps(h), OpKind::FillRoundRect)) {
      if (d.color == kYellow && d.rect == tile) return true;
    }
    return false;
  };
  // Index 3 is passed over, since 32 has no tile; that is also why the automatic 32 shades leave
  // every tile without an outline.
  for (size_t i : {0u, 1u, 2u, 4u}) EXPECT_FALSE(outlined(i)) << "no tile is outlined on Auto: " << i;

  tap(h, *view, *app, &view->colorTileBtns[0]);
  frame(h, *view, *app);
  EXPECT_TRUE(outlined(0));
  EXPECT_FALSE(outlined(4));
  tap(h, *view, *app, &view->colorTileBtns[0]);  // again: nothing new
  tap(h, *view, *app, &view->colorTileBtns[4]);
  // The repeated tap would have put a second value 1 in the second place. Finding the Full tile's
  // message there instead shows it sent nothing. Full is step 0, and a zero value is left out of
  // the JSON.
  const auto sent = awaitSent(inbox, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json(sent[0]), json(R"({"kind":"colors","value":1})"));
  EXPECT_EQ(json(sent[1]), json(R"({"kind":"colors"})"));
  EXPECT_EQ(pictureLabel(*view), "Auto · Full colour");

  // The host's automatic quality 10: the slider at its left end, the number 10.
  wire::Msg picture = msg("picture");
  picture.Value = 10;
  app->onCtrl(picture);
  frame(h, *view, *app);
  // The slider holds a position along its track, not the quality itself, so 10 lands at 0 while
  // the readout shows the host's own number.
  EXPECT_FLOAT_EQ(view->qualitySlider.value, 0);
  EXPECT_TRUE(shows(h, "10"));
}

TEST_F(SessionControlsTest, BarPanelTilesAre70DpAndThePanelAtMost380) {
  KeyedPipe pipe;
  auto app = connected(pipe);
  auto view = makeUI();
  view->menuDocks[kTabScreen] = kDockBar;
  view->pictureOpen = true;
  gx::Harness h({.size = {1400, 800}});
  frame(h, *view, *app);
  // The four tiles take 280 of the 380 allowed, which leaves at most 100 for the gaps between
  // them.
  for (int i : {0, 1, 2, 4}) {
    const gx::RectF tile = areaOf(h, &view->colorTileBtns[size_t(i)]);
    ASSERT_FALSE(tile.empty()) << i;
    EXPECT_FLOAT_EQ(tile.w(), 70) << i;
  }
  // Index 4, Full, is the leftmost tile and index 1 the rightmost, so the indexes do not follow
  // the order on screen. The width below is measured between these two.
  const float left = areaOf(h, &view->colorTileBtns[4]).min.x;
  const auto hint = textOp(drawnOps(h), "Fewer colours, less data — for a slow line.");
  ASSERT_TRUE(hint);
  EXPECT_LE(areaOf(h, &view->colorTileBtns[1]).max.x - left, 380);
  EXPECT_GE(hint->second.rect.min.x, left - 1);
}

// The controls build their messages themselves, and on the wire each is byte for byte what the
// session's own sendCAD, sendQuality and sendColors write for the same choice: Ctrl+Alt+Del
// from the rail and from the full-screen toolbar, a quality from the slider and Auto, the Grey
// and Full tiles and colours back to Auto.
TEST_F(SessionControlsTest, ControlsSendTheSameBytesAsTheSessionsOwnOperations) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto tab = sideTab(pipe);
  auto& app = tab.app;
  auto& view = tab.view;
  view->pictureOpen = true;
  gx::Harness h({.size = {1200, 900}});
  frame(h, *view, *app);
  frame(h, *view, *app);
  // The picture and key messages the host has, as they came off the link.
  const auto controlBytes = [&] {
    // The messages and their bytes are fetched by two separate calls, and one may arrive in
    // between. The loop therefore stops at the shorter list and pairs them by position.
    const auto messages = inbox.sent();
    const auto bytes = inbox.sentBytes();
    std::vector<std::string> out;
    for (size_t i = 0; i < messages.size() && i < bytes.size(); ++i) {
      // Other traffic on the link is skipped, so the counts below depend only on these three
      // kinds.
      const std::string& kind = messages[i].Kind;
      if (kind == "cad" || kind == "quality" || kind == "colors") out.push_back(bytes[i]);
    }
    return out;
  };
  size_t count = 0;
  // One task per message: each is awaited before the next, so they keep their order.
  const auto awaitNext = [&] {
    // The count runs from the start of the test, not from the last tap. A failed assertion leaves
    // only this lambda, so the test goes on until the total is checked further down.
    ++count;
    ASSERT_TRUE(eventually([&] { return controlBytes().size() >= count; })) << "message " << count;
  };
  tap(h, *view, *app, &view->cadBtn);
  awaitNext();
  // The position and the moved flag are set by hand; the next frame picks them up and sends the
  // quality. Halfway along the track is 58.
  view->qualitySlider.value = 0.5f;
  view->qualitySlider.moved = true;  // as a drag leaves it
  frame(h, *view, *app);
  awaitNext();
  // Pressing the knob gives the quality back to Auto, which must match the -1 sent by the
  // session's own call below.
  tap(h, *view, *app, &view->qualityKnob);
  awaitNext();
  tap(h, *view, *app, &view->colorTileBtns[0]);
  awaitNext();
  tap(h, *view, *app, &view->colorTileBtns[4]);
  awaitNext();
  tap(h, *view, *app, &view->colorsKnob);
  awaitNext();
  // Both flags are set by hand, and a frame is drawn so that the full-screen toolbar is there
  // before its button is tapped.
  view->isFullscreen = true;
  view->wantFullscreen = true;
  frame(h, *view, *app);
  tap(h, *view, *app, &view->fsCadBtn);
  awaitNext();
  const std::vector<std::string> fromControls = controlBytes();
  // The split at position 7 and the read at index 1 below both rely on this exact count.
  ASSERT_EQ(fromControls.size(), 7u);

  // The calls repeat the taps in the same order, since the two lists are compared place by place.
  // Ctrl+Alt+Del comes first and last, once for each button that sends it.
  sendCAD(*app);
  sendQuality(*app, 58);
  sendQuality(*app, -1);
  sendColors(*app, 1);
  sendColors(*app, 0);
  sendColors(*app, -1);
  sendCAD(*app);
  ASSERT_TRUE(eventually([&] { return controlBytes().size() == 14u; }));
  const std::vector<std::string> all = controlBytes();
  const std::vector<std::string> fromOperations(all.begin() + 7, all.end());
  EXPECT_EQ(fromControls, fromOperations);
  // Spelling out one message also catches a change that alters both sides in the same way, which
  // the comparison above would miss.
  EXPECT_EQ(fromControls.at(1), R"({"kind":"quality","value":58})") << "the slider's value, as written";
}

}  // namespace
}  // namespace viewerapp::testing_window
