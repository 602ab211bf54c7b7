// The home colour set per mode, the chrome swap, and the small drawing helpers.
#include "viewerapp/kit/draw_helpers.h"

#include <stdexcept>

#include "gx/text.h"
#include "kit_fixture.h"
#include "uitext/uitext.h"

namespace viewerapp::testing_kit {
namespace {

using gx::detail::OpKind;

using HomeColorsTest = KitTest;

TEST_F(HomeColorsTest, PagesFollowTheSurfaceTableAndTheRailTheChromeTable) {
  use(theme::Mode::Sunrise);
  // Sunrise pairs a light page with a dark rail, so the two golds must differ: the dark gold on
  // the page, the yellow on the rail.
  EXPECT_EQ(homeColors.background, Color::hex(0xf4f7fa));
  EXPECT_EQ(homeColors.railBackground, Color::hex(0x0b2238));
  EXPECT_EQ(homeColors.gold, kDarkGold);
  EXPECT_EQ(homeColors.railGold, kBrandYellow);
  EXPECT_EQ(homeColors.hoverFill, Color::hex(0xe8f5fb));
  EXPECT_EQ(homeColors.hoverText, Color::hex(0x1096d7));
  EXPECT_EQ(palette[Role::WindowBackground], Color::hex(0xf4f7fa));  // the viewer palette too

  use(theme::Mode::Nightshine);
  EXPECT_EQ(homeColors.hoverFill, Color::hex(0x24415c));
  EXPECT_EQ(homeColors.hoverBorder, Color::hex(0x3c607b));
  EXPECT_EQ(homeColors.hoverText, Color::hex(0xe8e9ee));
  EXPECT_EQ(homeColors.railControlFill, Color::hex(0x183b57));
  EXPECT_EQ(homeColors.gold, kBrandYellow);

  // System mode is resolved through the fixture's system_ value, so it has to be set before the
  // colours are asked for. Sunshine's rail takes the dark gold, where Sunrise's rail takes the
  // yellow.
  system_ = theme::Appearance::Light;
  EXPECT_EQ(homeColorsFor(theme::Mode::System, *state_), homeColorsFor(theme::Mode::Sunshine, *state_));
  EXPECT_EQ(homeColorsFor(theme::Mode::Sunshine, *state_).railGold, kDarkGold);
}

using ChromeTest = KitTest;

TEST_F(ChromeTest, SunriseDrawsOneWidgetDarkAndPutsTheLightPaletteBack) {
  use(theme::Mode::Sunrise);
  gx::TextTheme th;
  applyMaterial(th);
  // Copied after applyMaterial, so the later comparisons show that chrome put back the whole theme
  // palette and not just the foreground.
  const gx::ThemePalette surfaceWords = th.palette;
  Color seenBackground{};
  gx::Color seenForeground{};
  gx::Harness h({.size = {100, 100}});
  frame(h, [&](gx::Context& ctx) {
    // The colours are read inside the widget because the swap lasts only while it runs: the shared
    // palette and th.palette both change for the call, and both are back once chrome returns.
    chrome(ctx, th, [&](gx::Context&) {
      seenBackground = palette[Role::WindowBackground];
      seenForeground = th.palette.foreground;
      return gx::Dims{};
    }, *state_);
  });
  EXPECT_EQ(seenBackground, Color::hex(0x0b2238));
  EXPECT_EQ(seenForeground, hex(0xe8e9ee));
  EXPECT_EQ(palette[Role::WindowBackground], Color::hex(0xf4f7fa));
  EXPECT_EQ(th.palette, surfaceWords);

  // A fault inside the widget leaves both as they were (the frame's barrier catches it).
  gx::FrameResult result = h.frame([&](gx::Frame& f) {
    // The throw leaves chrome without a normal return, so the restore must also happen while the
    // exception unwinds. Otherwise every later widget would be drawn in the rail's colours.
    chrome(f.context(), th, [](gx::Context&) -> gx::Dims { throw std::runtime_error("boom"); }, *state_);
  });
  EXPECT_TRUE(result.layoutFailed);
  EXPECT_EQ(palette[Role::WindowBackground], Color::hex(0xf4f7fa));
  EXPECT_EQ(th.palette, surfaceWords);
}

// With a light system the widget sees the page background 0xf4f7fa, not the dark 0x0b2238 it gets
// under Sunrise.
TEST_F(ChromeTest, FollowingALightSystemCallsTheWidgetWithoutASwap) {
  system_ = theme::Appearance::Light;
  use(theme::Mode::System);
  gx::TextTheme th;
  Color seen{};
  gx::Harness h({.size = {100, 100}});
  frame(h, [&](gx::Context& ctx) {
    chrome(ctx, th, [&](gx::Context&) {
      seen = palette[Role::WindowBackground];
      return gx::Dims{};
    }, *state_);
  });
  EXPECT_EQ(seen, Color::hex(0xf4f7fa));
}

using HelpersTest = KitTest;

TEST_F(HelpersTest, LabelTranslatesWhenDrawnAndTheEmptyTextTakesOneLine) {
  gx::TextTheme th;
  gx::Harness h({.size = {300, 100}});
  gx::Dims empty, oneLine;
  uitext::Set("sv");
  frame(h, [&](gx::Context& ctx) {
    // The Swedish setting must be active while the frame runs, as lbl looks its text up at drawing
    // time. The "x" goes through gx::Label directly and gives the height of one line at the same
    // size.
    empty = lbl(th, "", gx::kBlack, 14)(ctx);
    oneLine = gx::Label{.sizeSp = 14}.layout(ctx, "x");
    lbl(th, "Screen", gx::kBlack, 14)(ctx);
  });
  uitext::Set("en");
  EXPECT_EQ(empty.h, oneLine.h);
  EXPECT_GT(empty.h, 0);
  // The empty label adds no characters, so the joined text is just the "x" followed by the
  // translated "Screen".
  EXPECT_EQ(testsupport::joinedText(testsupport::flatten(h.ops())), "xSkärm");
}

TEST_F(HelpersTest, PanelSpansTheWidthOnAPanelColouredCard) {
  gx::Harness h({.size = {300, 200}});
  gx::Dims d;
  frame(h, [&](gx::Context& ctx) {
    d = panel(ctx, [](gx::Context&) { return gx::Dims{50, 20, 0}; });
  });
  // The width comes from the 300 px window, not from the 50 px content. The height is the
  // content's 20 plus 24 of padding in total.
  EXPECT_EQ(d, (gx::Dims{300, 44, 0}));
  auto ops = testsupport::flatten(h.ops());
  auto fill = testsupport::ofKind(ops, OpKind::FillRoundRect);
  auto outline = testsupport::ofKind(ops, OpKind::StrokeRoundRect);
  ASSERT_EQ(fill.size(), 1u);
  ASSERT_EQ(outline.size(), 1u);
  // The fill covers the padding as well as the content. Fill and outline have different corner
  // radii, 14 and 8, so one cannot stand in for the other.
  EXPECT_EQ(fill[0].rect, gx::RectF(0, 0, 300, 44));
  EXPECT_EQ(fill[0].corners.tl, 14);
  EXPECT_EQ(fill[0].color, hex(0x102d48));
  EXPECT_EQ(outline[0].corners.tl, 8);
  EXPECT_EQ(outline[0].f, 1);
  EXPECT_EQ(outline[0].color, hex(0x244863));
}

TEST_F(HelpersTest, RectangleAndSpacers) {
  // A scale of 2 tells pixels from dp: paintRect takes pixels and stays 30 by 40, while the
  // spacers take dp and double, 10 to 20 and 7 to 14. Each spacer leaves its other axis at 0.
  gx::Harness h({.size = {300, 200}, .metric = {2, 2}});
  gx::Dims tall, wide;
  frame(h, [&](gx::Context& ctx) {
    paintRect(ctx, {30, 40}, hex(0xff0000));
    tall = spacer(10)(ctx);
    wide = spacerW(7)(ctx);
  });
  auto rects = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRect);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].rect, gx::RectF(0, 0, 30, 40));
  EXPECT_EQ(tall, (gx::Dims{0, 20, 0}));
  EXPECT_EQ(wide, (gx::Dims{14, 0, 0}));
}

}  // namespace
}  // namespace viewerapp::testing_kit
