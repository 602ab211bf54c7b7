// The icon set: stroke width, the kinds that draw nothing, the theme chooser's mapping, and every
// kind drawn at 1 and 2 px per dp staying near its square.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gx/headless.h"
#include "support/gx_ops.h"
#include "uiicon/uiicon.h"

namespace uiicon {
namespace {

using gx::detail::OpKind;
using testsupport::Drawn;

// Draws icons on a 200 by 200 pixel headless harness and checks what they recorded. The drawing
// tests go through draw, which returns the size Draw reported and the flattened operations; they
// then filter those by kind and look at stroke widths, colours, path commands or rects. The tables
// that map a setting to an icon are checked directly, without a harness.
struct Drawing {
  gx::Dims dims;
  std::vector<Drawn> ops;
};

// The harness is local, so the operations are flattened into the result before it goes away. Sizes
// go in as dp, but everything read back is in pixels.
Drawing draw(Kind kind, float sizeDp, float pxPerDp) {
  gx::Harness h({.size = {200, 200}, .metric = {pxPerDp, pxPerDp}});
  Drawing out;
  h.frame([&](gx::Frame& f) { out.dims = Draw(f.context(), kind, gx::Color::rgb(0x123456), sizeDp); });
  out.ops = testsupport::flatten(h.ops());
  return out;
}

// Traced: 24 dp at 2 px per dp is a 48 px side, and 48 × 0.09 = 4.32. A side of 8 px would give
// 0.72 and one of 10 px 0.9, so both are raised to 1.
TEST(Icons, StrokeWidthIsNineHundredthsOfTheSideButAtLeastOnePixel) {
  struct Case {
    float sizeDp, pxPerDp, want;
  };
  for (const Case& c : {Case{8, 1, 1.0f}, Case{24, 2, 4.32f}, Case{15, 1, 1.35f}, Case{10, 1, 1.0f}}) {
    Drawing d = draw(Check, c.sizeDp, c.pxPerDp);
    auto strokes = testsupport::ofKind(d.ops, OpKind::StrokePath);
    ASSERT_FALSE(strokes.empty());
    EXPECT_NEAR(strokes[0].f, c.want, 1e-4) << c.sizeDp << " dp at " << c.pxPerDp;
  }
}

TEST(Icons, NoIconAndUnknownKindsDrawNothingButTakeTheirSquare) {
  for (Kind kind : {None, Kind(39), Kind(-1), Kind(1000)}) {
    Drawing d = draw(kind, 20, 2);
    EXPECT_EQ(d.dims, (gx::Dims{40, 40, 0})) << kind;
    EXPECT_TRUE(d.ops.empty()) << kind;
  }
}

TEST(Icons, ThemeChooserAndAccessLevelsMapToTheirKinds) {
  EXPECT_EQ(themeModeKind(0), Moon);
  EXPECT_EQ(themeModeKind(1), Sun);
  EXPECT_EQ(themeModeKind(2), Horizon);
  EXPECT_EQ(themeModeKind(3), Screen);
  // A mode past the four above falls back to Sun, while the access level 3 below gives None.
  EXPECT_EQ(themeModeKind(7), Sun);
  EXPECT_EQ(accessLevelKind(0), Eye);
  EXPECT_EQ(accessLevelKind(1), Keyboard);
  EXPECT_EQ(accessLevelKind(2), Key);
  EXPECT_EQ(accessLevelKind(3), None);
}

TEST(Icons, EveryKindDrawsInsideItsSquareAtOneAndTwoPixelsPerDp) {
  for (float pxPerDp : {1.0f, 2.0f}) {
    for (Kind kind = 1; kind <= kLastKind; ++kind) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << pxPerDp << " px/dp");
      Drawing d = draw(kind, 24, pxPerDp);
      // Points may leave the square by one stroke width: 2.16 px for a 24 px side, 4.32 px for 48
      // px.
      const float side = 24 * pxPerDp, slack = strokeWidth(side);
      EXPECT_EQ(d.dims.w, int(side));
      ASSERT_FALSE(d.ops.empty());
      for (const Drawn& op : d.ops) {
        EXPECT_EQ(op.color, gx::Color::rgb(0x123456));
        for (const gx::Path::Cmd& c : op.path) {
          if (c.kind == gx::Path::Cmd::Close) continue;
          // A cubic has three points to check. For other commands only p[0] is a position to test:
          // an arc keeps its angles in p[2], which must not be held against the square.
          int points = c.kind == gx::Path::Cmd::Cubic ? 3 : 1;
          for (int i = 0; i < points; ++i) {
            EXPECT_GE(c.p[i].x, -slack);
            EXPECT_LE(c.p[i].x, side + slack);
            EXPECT_GE(c.p[i].y, -slack);
            EXPECT_LE(c.p[i].y, side + slack);
          }
        }
      }
    }
  }
}

TEST(Icons, KeyholeDiscIsCutToWholePixels) {
  // 0.048 × 15 px = 0.72 px: radius 0, nothing painted; at 30 px the radius is 1 px.
  EXPECT_TRUE(testsupport::ofKind(draw(Lock, 15, 1).ops, OpKind::FillEllipse).empty());
  auto discs = testsupport::ofKind(draw(Lock, 15, 2).ops, OpKind::FillEllipse);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].rect, gx::RectF(14, 19, 16, 21));  // centre (15, 20), radius 1
}

TEST(Icons, HorizonArcBulgesUpAndSpeakerWaveSitsRight) {
  // Finds the first arc. Its p[2] holds the start angle in x and the end angle in y, in radians,
  // with y growing downwards.
  auto arcOf = [](const std::vector<Drawn>& ops) {
    for (const Drawn& d : ops) {
      for (const auto& c : d.path) {
        if (c.kind == gx::Path::Cmd::Arc) return c;
      }
    }
    return gx::Path::Cmd{};
  };
  constexpr float pi = std::numbers::pi_v<float>;
  gx::Path::Cmd horizon = arcOf(draw(Horizon, 24, 1).ops);
  EXPECT_NEAR(horizon.p[2].x, pi, 1e-5);
  EXPECT_NEAR(horizon.p[2].y, 2 * pi, 1e-5);  // from the left through the top (sin < 0) to the right
  gx::Path::Cmd wave = arcOf(draw(Speaker, 24, 1).ops);
  EXPECT_NEAR(wave.p[2].x, -0.9f, 1e-5);
  EXPECT_NEAR(wave.p[2].y, 0.9f, 1e-5);  // around angle 0: right of the centre
}

TEST(Icons, PairsDifferOnlyByTheirExtraStroke) {
  auto strokes = [](Kind k) { return testsupport::ofKind(draw(k, 24, 1).ops, OpKind::StrokePath); };
  EXPECT_EQ(strokes(EyeOff).size(), strokes(Eye).size() + 1);
  EXPECT_EQ(strokes(StarOff).size(), strokes(Star).size() + 1);
  // The open padlock's shackle lacks the closed one's last line.
  auto lock = strokes(Lock), unlock = strokes(Unlock);
  // With equally many strokes, index 1 is the shackle in both icons, and the difference lies
  // inside that one path.
  ASSERT_EQ(lock.size(), unlock.size());
  EXPECT_EQ(lock[1].path.size(), unlock[1].path.size() + 1);
}

}  // namespace
}  // namespace uiicon
