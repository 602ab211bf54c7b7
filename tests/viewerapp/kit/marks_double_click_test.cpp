// The status dot, the ringed brand mark, the double-click detector and the accent border of a
// home field being edited.
#include "gx/layout.h"
#include "kit_fixture.h"
#include "viewerapp/kit/double_click.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/viewer_marks.h"

namespace viewerapp::testing_kit {
namespace {

using gx::detail::OpKind;
using namespace std::chrono_literals;

using MarksTest = KitTest;

// At 2 px per dp the 8 dp dot must come out as 16 px both in the reported size and in the drawn
// ellipse, so a dot that ignored the metric would measure 8 and fail.
TEST_F(MarksTest, StatusDotFillsItsSquare) {
  gx::Harness h({.size = {100, 100}, .metric = {.pxPerDp = 2, .pxPerSp = 2}});
  gx::Dims d;
  frame(h, [&](gx::Context& ctx) { d = statusDotViewer(ctx, hex(0x22c55e), 8); });
  EXPECT_EQ(d, (gx::Dims{16, 16, 0}));
  auto dots = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillEllipse);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].rect, gx::RectF::ofSize(16, 16));
  EXPECT_EQ(dots[0].color, hex(0x22c55e));
}

// The ring is drawn outside the mark's own bounds: a 40 px mark still reports 40 by 40, while its
// ring spans -2 to 42 on both axes. Layout around the mark therefore doesn't shift when it has a
// ring.
TEST_F(MarksTest, TheRingedMarkKeepsItsSizeAndRingsTwoDpOutside) {
  gx::Harness h({.size = {100, 100}});
  gx::Dims d;
  frame(h, [&](gx::Context& ctx) { d = zvnViewerMarkRinged(ctx, 40, hex(0x22c55e)); });
  EXPECT_EQ(d.w, 40);
  EXPECT_EQ(d.h, 40);
  auto all = testsupport::flatten(h.ops());
  auto rings = testsupport::ofKind(all, OpKind::StrokeRoundRect);
  ASSERT_FALSE(rings.empty());
  // The last stroked rounded rectangle is taken as the ring, which leaves room for the mark to
  // stroke outlines of its own before it.
  const testsupport::Drawn& ring = rings.back();
  EXPECT_EQ(ring.color, hex(0x22c55e));
  EXPECT_EQ(ring.rect, gx::RectF(-2, -2, 42, 42));
  EXPECT_FLOAT_EQ(ring.corners.tl, 12);
  EXPECT_FLOAT_EQ(ring.f, 2);
  auto tiles = testsupport::ofKind(all, OpKind::FillRoundRect);
  ASSERT_FALSE(tiles.empty());
  EXPECT_EQ(tiles.front().color, paletteColor(Role::Accent)) << "the tile in the palette's accent";
}

TEST_F(MarksTest, TwoClicksAtMost500MsApartRunTheAction) {
  struct Case {
    std::chrono::milliseconds gap;
    int runs;
  };
  // The limit is inclusive: a gap of exactly 500 ms still counts as a pair and 501 ms does not.
  for (const Case& c : {Case{0ms, 1}, Case{500ms, 1}, Case{501ms, 0}}) {
    SCOPED_TRACE(c.gap.count());
    gx::Harness h({.size = {100, 100}});
    gx::Clickable mark;
    std::optional<base::SteadyTime> last;
    int runs = 0;
    auto ui = [&](gx::Frame& f) {
      doubleClick(mark, last, [&] { ++runs; }, f.context());
      mark.layout(f.context(), [](gx::Context& c) { return gx::spacer(c, 40, 40); });
    };
    // One frame has to run before the click, so that the mark has a hit area for the point 10, 10
    // to land in.
    h.frame(ui);
    h.click({10, 10});
    // The first click is taken in before the clock moves, which makes the distance between the two
    // clicks exactly the gap of the case.
    h.settle(ui);
    EXPECT_TRUE(last.has_value());
    h.clock().advance(c.gap);
    h.click({10, 10});
    h.settle(ui);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(last.has_value(), c.runs == 0) << "a double click clears the time; a late click restarts it";
  }
}

// The window takes a press and its release in separate frames, so quick clicks arrive over a few
// frames; the third of three starts a new pair.
TEST_F(MarksTest, ThreeQuickClicksRunTheActionOnceAndRestart) {
  gx::Harness h({.size = {100, 100}});
  gx::Clickable mark;
  std::optional<base::SteadyTime> last;
  int runs = 0;
  auto ui = [&](gx::Frame& f) {
    doubleClick(mark, last, [&] { ++runs; }, f.context());
    mark.layout(f.context(), [](gx::Context& c) { return gx::spacer(c, 40, 40); });
  };
  h.frame(ui);
  // The first click stores its time, the second runs the action and empties the time, and the
  // third stores a new one. If the second left its time behind, the third would pair with it and
  // the count would be 2.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.clickOn(&mark));
  h.settle(ui);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(last.has_value());
}

TEST_F(MarksTest, AHomeFieldBeingEditedHasAnAccentBorder) {
  gx::Harness h({.size = {300, 200}});
  gx::TextTheme th;
  zvnInput field;
  field.setup(kInputAddress);
  auto ui = [&](gx::Frame& f) {
    gx::Context ctx = f.context().withConstraints({{0, 0}, {300, 200}});
    zvnEditor(th, field, "Hint", ctx);
  };
  // The border is the first rounded fill of the field. Using at() turns a frame without such a
  // fill into a thrown exception instead of a read past the end.
  auto border = [&] {
    return testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect).at(0).color;
  };
  h.settle(ui);
  EXPECT_EQ(border(), toGx(homeColors.fieldBorder));
  h.click({40, 20});
  h.settle(ui);
  // Focus is asserted first, so a click that missed the editor is reported as such and not as a
  // wrong border colour.
  ASSERT_TRUE(field.editor.focused());
  EXPECT_EQ(border(), paletteColor(Role::Accent));
  EXPECT_EQ(inputStyleShell().focusBorder.a, 0) << "the shell style keeps its outline";
}

}  // namespace
}  // namespace viewerapp::testing_kit
