#include "viewerapp/screen/picture_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace viewerapp;

TEST(PictureGeometryTest, FitAndFixedScale) {
  screenUI ui;
  ui.panX = 300;  // left over from an earlier frame: no overflow now, so it goes back to 0
  auto g = layoutPicture(ui, 960, 540, 1920, 1080);
  EXPECT_DOUBLE_EQ(g.scale, 0.5);
  EXPECT_DOUBLE_EQ(ui.lastFitScale, 0.5);
  EXPECT_EQ(g.m, 960);
  EXPECT_EQ(g.t, 540);
  EXPECT_EQ(g.ox, 0);
  EXPECT_EQ(g.oy, 0);
  EXPECT_EQ(ui.panX, 0);
  EXPECT_EQ(pictureOrigin(960, 540, g, ui), (std::pair<int64_t, int64_t>{0, 0}));

  ui.zoomFit = false;
  ui.zoomScale = 1;
  ui.panX = 1000;
  ui.panY = -1000;
  g = layoutPicture(ui, 960, 540, 1920, 1080);
  EXPECT_EQ(g.m, 1920);
  EXPECT_DOUBLE_EQ(g.ox, 480);
  EXPECT_DOUBLE_EQ(g.oy, 270);
  EXPECT_DOUBLE_EQ(ui.panX, 480) << "kept within the overflow";
  EXPECT_DOUBLE_EQ(ui.panY, -270);
  EXPECT_DOUBLE_EQ(ui.lastFitScale, 0.5) << "kept current for the zoom controls";
  // panX = 480 puts the picture's left edge at the stage's left edge.
  EXPECT_EQ(pictureOrigin(960, 540, g, ui).first, 0);
  EXPECT_EQ(pictureOrigin(960, 540, g, ui).second, -540);
}

TEST(PictureGeometryTest, DegenerateStagesAndOddSizes) {
  struct Case {
    int64_t W, H, w, h;
    bool zoomFit;
    double zoomScale;
    double fit;
    int64_t m, t;
  };
  const Case cases[] = {
      {0, 540, 1920, 1080, true, 1, 1, 1920, 1080},  // no stage width: fit counts as 1
      {960, 0, 1920, 1080, true, 1, 1, 1920, 1080},
      {1000, 300, 7, 3, true, 1, 100, 700, 300},      // the tighter side decides
      {100, 100, 3, 5, false, 0.5, 20, 1, 2},         // scaled sizes are truncated towards zero
  };
  for (const Case& c : cases) {
    const auto g = computeGeometry(c.W, c.H, c.w, c.h, c.zoomFit, c.zoomScale);
    EXPECT_DOUBLE_EQ(g.fit, c.fit) << c.W << "x" << c.H;
    EXPECT_EQ(g.m, c.m) << c.W << "x" << c.H;
    EXPECT_EQ(g.t, c.t) << c.W << "x" << c.H;
  }
  // The corner of an odd overflow: (W − m) / 2 truncates towards zero.
  screenUI ui;
  ui.zoomFit = false;
  ui.panX = 0.9;
  const auto g = layoutPicture(ui, 100, 100, 103, 50);
  EXPECT_EQ(pictureOrigin(100, 100, g, ui), (std::pair<int64_t, int64_t>{-1, 25}));
}

TEST(PictureGeometryTest, ScrollbarThumbAndPan) {
  // A stage 800 high with a picture 1600 high: the thumb is half the track.
  EXPECT_EQ(scrollbarThumb(800, 800, 1600, 30, 400).length, 400);
  EXPECT_EQ(scrollbarThumb(800, 800, 1600, 30, 400).position, 0) << "top edge visible";
  EXPECT_EQ(scrollbarThumb(800, 800, 1600, 30, -400).position, 400) << "bottom edge visible";
  EXPECT_EQ(scrollbarThumb(800, 800, 1600, 30, 0).position, 200);
  EXPECT_EQ(scrollbarThumb(800, 800, 800, 30, 0).length, 800) << "nothing to scroll: the whole track";
  EXPECT_EQ(scrollbarThumb(0, 800, 1600, 30, 0).length, 0);

  // A thumb that would be shorter than the minimum is drawn at the minimum; the travel shrinks.
  const thumb small = scrollbarThumb(800, 800, 100000, 60, -49600);
  EXPECT_EQ(small.length, 60);
  EXPECT_EQ(small.position, 740);

  EXPECT_DOUBLE_EQ(scrollbarPan(800, 800, 1600, 30, 500), -400) << "clamped";
  EXPECT_DOUBLE_EQ(scrollbarPan(800, 800, 1600, 30, 100), 200);
  EXPECT_DOUBLE_EQ(scrollbarPan(800, 800, 800, 30, 100), 0);
  EXPECT_DOUBLE_EQ(scrollbarDrag(800, 800, 1600, 30, 400, 100), 200);
  EXPECT_DOUBLE_EQ(scrollbarDrag(800, 800, 1600, 30, 400, -100), 400);
  EXPECT_DOUBLE_EQ(scrollbarDrag(800, 800, 1600, 800, 999, 5), 400) << "no travel: start pan, clamped";
}

TEST(PictureGeometryTest, APressOnTheTrackJumpsAndStartsADrag) {
  screenUI ui;
  ui.zoomFit = false;
  ui.panY = 400;  // thumb at 0..400
  const auto metrics = scrollbarMetricsFor(1);
  auto g = layoutPicture(ui, 1200, 800, 1000, 1600);
  ASSERT_DOUBLE_EQ(g.oy, 400);

  const scrollbarEvent press{scrollbar::vertical, pointerKind::press, 1195, 700};
  scrollbarEvents(ui, 1200, 800, g, metrics, std::span(&press, 1));
  EXPECT_DOUBLE_EQ(ui.panY, -400) << "the thumb's centre would go to 700; it stops at 400..800";
  EXPECT_TRUE(ui.vbarGrab);
  EXPECT_FLOAT_EQ(ui.vbarFrom, 700);
  EXPECT_DOUBLE_EQ(ui.vbarPan, -400);

  const scrollbarEvent drags[] = {{scrollbar::vertical, pointerKind::drag, 1195, 600},
                                  {scrollbar::horizontal, pointerKind::drag, 10, 795}};
  scrollbarEvents(ui, 1200, 800, g, metrics, drags);
  EXPECT_DOUBLE_EQ(ui.panY, -200) << "100 pixels up the track is 200 of picture";

  const scrollbarEvent release{scrollbar::vertical, pointerKind::release, 1195, 600};
  scrollbarEvents(ui, 1200, 800, g, metrics, std::span(&release, 1));
  EXPECT_FALSE(ui.vbarGrab);

  // A press on the thumb itself does not jump.
  const scrollbarEvent onThumb{scrollbar::vertical, pointerKind::press, 1195, 500};  // thumb at 300..700
  scrollbarEvents(ui, 1200, 800, g, metrics, std::span(&onThumb, 1));
  EXPECT_DOUBLE_EQ(ui.panY, -200);
  EXPECT_TRUE(ui.vbarGrab);

  // The overflow goes away: the grab ends.
  ui.zoomFit = true;
  g = layoutPicture(ui, 1200, 800, 1000, 1600);
  scrollbarEvents(ui, 1200, 800, g, metrics, {});
  EXPECT_FALSE(ui.vbarGrab);
}

TEST(PictureGeometryTest, ScrollbarsToDraw) {
  screenUI ui;
  ui.zoomFit = false;
  const auto metrics = scrollbarMetricsFor(2);  // 22 px thick, thumbs of at least 60, inset 4
  EXPECT_EQ(metrics.thickness, 22);
  EXPECT_EQ(metrics.minThumb, 60);
  auto g = layoutPicture(ui, 800, 600, 1600, 1200);
  ui.panX = g.ox;  // left edge: horizontal thumb at 0
  ui.vbarGrab = true;
  const auto bars = drawScrollbars(ui, 800, 600, g, metrics);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].bar, scrollbar::vertical);
  EXPECT_EQ(bars[0].track, (pixelRect{778, 0, 800, 600}));
  EXPECT_EQ(bars[0].trackColour, (rgba{14, 20, 28, 140}));
  EXPECT_EQ(bars[0].thumb, (pixelRect{782, 154, 796, 446})) << "pan 0: centred thumb of 300";
  EXPECT_EQ(bars[0].thumbColour, (rgba{255, 255, 255, 240})) << "grabbed";
  EXPECT_EQ(bars[1].bar, scrollbar::horizontal);
  EXPECT_EQ(bars[1].track, (pixelRect{0, 578, 800, 600}));
  EXPECT_EQ(bars[1].thumb, (pixelRect{4, 582, 396, 596}));
  EXPECT_EQ(bars[1].thumbColour, (rgba{200, 212, 228, 204}));

  // A stage no thicker than a bar has none.
  EXPECT_TRUE(drawScrollbars(ui, 22, 600, g, metrics).empty());
  // Without overflow on an axis, no bar on it.
  g = layoutPicture(ui, 800, 600, 1600, 500);
  const auto one = drawScrollbars(ui, 800, 600, g, metrics);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].bar, scrollbar::horizontal);
}

TEST(PictureGeometryTest, EdgePanInFullScreen) {
  screenUI ui;
  ui.zoomFit = false;
  ui.isFullscreen = true;
  ui.ptrInView = true;
  const auto g = layoutPicture(ui, 960, 540, 1920, 1080);
  struct Case {
    float x, y;
    double stepX, stepY;
  };
  const Case cases[] = {
      {0, 270, 20, 0},     // at the left edge: 20 pixels a frame
      {24, 270, 10, 0},    // half-way into the zone: 10
      {48, 270, 0, 0},     // outside the zone
      {480, 270, 0, 0},
      {960, 270, -20, 0},  // at the right edge
      {480, 530, 0, -(1 - 10.0 / 48) * 20},
  };
  for (const Case& c : cases) {
    ui.panX = 0;
    ui.panY = 0;
    ui.lastPtrX = c.x;
    ui.lastPtrY = c.y;
    EXPECT_EQ(edgePan(ui, 960, 540, g), c.stepX != 0 || c.stepY != 0) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(ui.panX, c.stepX) << c.x;
    EXPECT_DOUBLE_EQ(ui.panY, c.stepY) << c.y;
  }

  // The pan grows until it reaches the overflow.
  ui.panX = 0;
  ui.lastPtrX = 0;
  for (int frame = 0; frame < 30; ++frame) edgePan(ui, 960, 540, g);
  EXPECT_DOUBLE_EQ(ui.panX, 480);

  // In a window, with the pointer elsewhere, or without overflow: nothing moves.
  ui.panX = 0;
  ui.isFullscreen = false;
  EXPECT_FALSE(edgePan(ui, 960, 540, g));
  ui.isFullscreen = true;
  ui.ptrInView = false;
  EXPECT_FALSE(edgePan(ui, 960, 540, g));
  ui.ptrInView = true;
  EXPECT_FALSE(edgePan(ui, 960, 540, computeGeometry(960, 540, 1920, 1080, true, 1)));
  EXPECT_EQ(ui.panX, 0);
}

TEST(PictureGeometryTest, ZoomControls) {
  screenUI ui = newScreenUI(std::nullopt);
  EXPECT_TRUE(ui.zoomFit);
  ui.lastFitScale = 0.5;
  zoomIn(ui);
  EXPECT_FALSE(ui.zoomFit);
  EXPECT_DOUBLE_EQ(ui.zoomScale, 0.625) << "from the fit scale";
  ui.zoomScale = 7;
  zoomIn(ui);
  EXPECT_DOUBLE_EQ(ui.zoomScale, 8);
  zoomOut(ui);
  zoomOut(ui);
  EXPECT_DOUBLE_EQ(ui.zoomScale, 8 * 0.8 * 0.8);
  zoomToActualSize(ui);
  EXPECT_DOUBLE_EQ(ui.zoomScale, 1);
  zoomToFit(ui);
  EXPECT_TRUE(ui.zoomFit);
  ui.lastFitScale = 0;
  zoomOut(ui);
  EXPECT_DOUBLE_EQ(ui.zoomScale, 0.8) << "no fit scale yet: from 1";

  EXPECT_DOUBLE_EQ(newScreenUI("2").zoomScale, 2);
  EXPECT_FALSE(newScreenUI("2").zoomFit);
  EXPECT_DOUBLE_EQ(newScreenUI("20").zoomScale, 8);
  EXPECT_DOUBLE_EQ(newScreenUI("0.01").zoomScale, 0.1);
  EXPECT_TRUE(newScreenUI("0").zoomFit);
  EXPECT_TRUE(newScreenUI("-1").zoomFit);
  EXPECT_TRUE(newScreenUI("big").zoomFit);
}

}  // namespace
