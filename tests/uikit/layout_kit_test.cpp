// The layout kit: width tests, Row on both sides of the narrow boundary, Wrap, the hover fade and
// wash, cards with their shadow and border, and the button's geometry and colours.
#include <gtest/gtest.h>

#include "gx/headless.h"
#include "gx/text.h"
#include "support/gx_ops.h"
#include "uikit/button.h"
#include "uikit/card.h"
#include "uikit/hover.h"
#include "uikit/responsive.h"

namespace uikit {
namespace {

using gx::detail::OpKind;
using namespace std::chrono_literals;

// A widget of a fixed size (or at least its minimum) that marks where it landed with a hit area.
struct Box {
  int w, h;
  // The tag is the box's own address, so areaOf finds it only if the layout calls this very object
  // and not a copy.
  gx::Dims operator()(gx::Context& ctx) {
    gx::Point size = ctx.cs.constrain({w, h});
    size = {std::max(size.x, ctx.cs.min.x), std::max(size.y, ctx.cs.min.y)};
    ctx.ops.hitArea(gx::RectF::ofSize(float(size.x), float(size.y)), this);
    return {size.x, size.y, 0};
  }
};

// A tag with no hit area gives an empty rect, so a widget that was never laid out shows up as a
// mismatch in the rect comparisons.
gx::RectF areaOf(gx::Harness& h, const void* tag) {
  for (const gx::HitArea& a : h.areas()) {
    if (a.tag == tag) return a.rect;
  }
  return {};
}

// Drops the minimum size but keeps the maximum, so a Box takes its natural size unless the layout
// under test asks for more.
gx::Context loose(gx::Frame& f) {
  gx::Context& ctx = f.context();
  return ctx.withConstraints({{0, 0}, ctx.cs.max});
}

TEST(Responsive, NarrowAndPairBoundaries) {
  struct Case {
    int width;
    float pxPerDp;
    bool narrow, pair;
  };
  // Both limits are in dp: narrow is below 480, a pair needs 488. Widths between them are neither.
  // At 2 px per dp, 975 px is 487.5 dp and just misses the pair, while 958 px is 479 dp and
  // narrow.
  const Case cases[] = {
      {479, 1, true, false}, {480, 1, false, false}, {487, 1, false, false}, {488, 1, false, true},
      {976, 2, false, true}, {975, 2, false, false}, {958, 2, true, false},
  };
  for (const Case& c : cases) {
    gx::Harness h({.size = {c.width, 100}, .metric = {c.pxPerDp, c.pxPerDp}});
    h.frame([&](gx::Frame& f) {
      EXPECT_EQ(Narrow(f.context()), c.narrow) << c.width << " px at " << c.pxPerDp;
      EXPECT_EQ(Pair(f.context()), c.pair) << c.width << " px at " << c.pxPerDp;
    });
  }
}

TEST(Responsive, RowStacksOneFullWidthItemBelowTheLeadWhenNarrow) {
  Box lead{100, 30}, item{60, 20};
  {
    // One pixel below the limit both boxes are stretched to 479. The item starts at 30 + 8 = 38,
    // under the lead and the gap.
    gx::Harness h({.size = {479, 300}});
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = loose(f);
      Row(ctx, lead, {item});
    });
    EXPECT_EQ(areaOf(h, &lead), gx::RectF(0, 0, 479, 30));
    EXPECT_EQ(areaOf(h, &item), gx::RectF(0, 38, 479, 58));
  }
  {
    // Exactly 480 is no longer narrow, so the two share a line. The item is centred on the lead's
    // height: (30 − 20) / 2 = 5.
    gx::Harness h({.size = {480, 300}});
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = loose(f);
      Row(ctx, lead, {item});
    });
    EXPECT_EQ(areaOf(h, &lead), gx::RectF(0, 0, 412, 30));        // flexed: 480 − 8 − 60
    EXPECT_EQ(areaOf(h, &item), gx::RectF(420, 5, 480, 25));      // natural size, centred
  }
}

TEST(Responsive, RowWithoutItemsIsTheLeadAlone) {
  gx::Harness h({.size = {300, 300}});
  Box lead{100, 30};
  gx::Dims row, alone;
  h.frame([&](gx::Frame& f) {
    gx::Context ctx = loose(f);
    // With no items there must be no gap either, so the size equals that of the lead laid out
    // under the same constraints.
    row = Row(ctx, lead, std::span<const gx::Widget>{});
    alone = lead(ctx);
  });
  EXPECT_EQ(row, alone);
}

TEST(Responsive, WrapBreaksTheThirdChildOntoTheNextLine) {
  gx::Harness h({.size = {250, 300}});
  Box a{100, 40}, b{100, 40}, c{100, 40};
  gx::Dims d;
  h.frame([&](gx::Frame& f) {
    gx::Context ctx = loose(f);
    // Two children fill 200 of 250 px and a third would need 300. The 8 separates lines, not
    // neighbours: b starts right at 100, and the height is 40 + 8 + 40 = 88.
    d = Wrap(ctx, 8, {a, b, c});
  });
  EXPECT_EQ(d.w, 200);
  EXPECT_EQ(d.h, 88);
  EXPECT_EQ(areaOf(h, &b).min, gx::PointF(100, 0));
  EXPECT_EQ(areaOf(h, &c).min, gx::PointF(0, 48));
}

TEST(Hover, FadeRisesOver90msFallsOver160msAndStepsOnlyOneFrameAfterAPause) {
  HoverTable table;
  int key = 0;
  base::SteadyTime t0{std::chrono::seconds(100)};
  EXPECT_EQ(table.step(&key, true, t0).t, 0.0f);  // a new entry starts at 0
  EXPECT_NEAR(table.step(&key, true, t0 + 45ms).t, 0.5f, 1e-5);
  EXPECT_NEAR(table.step(&key, true, t0 + 90ms).t, 1.0f, 1e-5);
  EXPECT_EQ(table.step(&key, true, t0 + 100ms).t, 1.0f);  // never past the target
  // The last step was at 100 ms, so 80 ms have passed: 80 / 160 takes the level from 1 down to
  // 0.5.
  EXPECT_NEAR(table.step(&key, false, t0 + 180ms).t, 0.5f, 1e-5);
  EXPECT_NEAR(table.step(&key, false, t0 + 2180ms).t, 0.5f - 16.0f / 160, 1e-5);  // 2 s counts as 16 ms
  // The step before was at 2180 ms, so this one lies in the past. It still moves towards the
  // target, from 0.4 to about 0.58.
  EXPECT_NEAR(table.step(&key, true, t0 + 1s).t, 0.4f + 16.0f / 90, 1e-5);       // time going back: 16 ms
}

TEST(Hover, TableIsPrunedBeyond64EntriesUnseenFor60Seconds) {
  HoverTable table;
  // Only the addresses serve as keys; the values are never read.
  int keys[70];
  base::SteadyTime t0{std::chrono::seconds(1000)};
  for (int i = 0; i < 64; ++i) table.step(&keys[i], false, t0);
  table.step(&keys[0], false, t0 + 30s);  // seen again: stays
  EXPECT_EQ(table.size(), 64u);
  // The 65th entry sets off the pruning. 63 keys have gone unseen for 61 s and are dropped; the
  // first was seen 31 s ago and stays beside the new one.
  table.step(&keys[64], false, t0 + 61s);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.contains(&keys[0]));
  EXPECT_TRUE(table.contains(&keys[64]));
}

TEST(Hover, FadeThroughAClickableAsksForFramesUntilItSettles) {
  gx::Harness h({.size = {200, 100}});
  gx::Clickable click;
  float level = -1;
  auto ui = [&](gx::Frame& f) {
    gx::Context& ctx = f.context();
    // The level is read before the clickable is laid out. The hit area must exist before the
    // pointer can land on it, hence a frame ahead of the move.
    level = HoverFade(click, ctx);
    click.layout(ctx, [](gx::Context&) { return gx::Dims{100, 50, 0}; });
  };
  h.frame(ui);
  h.move({10, 10});
  h.frame(ui);  // the hover arrives; the level still starts at 0
  EXPECT_EQ(level, 0.0f);
  // At 16 ms a frame the 90 ms rise takes six frames; the bound of 20 ends the loop if the level
  // never gets there.
  for (int i = 0; i < 20 && level < 1; ++i) {
    h.clock().advance(16ms);
    h.frame(ui);
    if (level < 1) {
      EXPECT_TRUE(h.core().wantsFrame());
    }
  }
  EXPECT_EQ(level, 1.0f);
  h.clock().advance(16ms);
  h.frame(ui);
  EXPECT_FALSE(h.core().wantsFrame());
}

TEST(Hover, WashTintsTowardsWhiteOrBlack) {
  struct Case {
    gx::Color fill, ink;
    float t;
    gx::Color want;
  };
  // With no fill, the ink itself is laid on at a low alpha, 26 at full hover and 13 at half. A
  // painted fill keeps its alpha and moves a tenth of the way to black if light, 200 to 180, or to
  // white if dark, 20 + 23.5 cut to 43. The direction comes from the fill: the dark one gets
  // lighter although the ink is black.
  const Case cases[] = {
      {gx::kTransparent, gx::Color::rgb(0x102a43), 0.5f, {0x10, 0x2a, 0x43, 13}},
      {{200, 200, 200, 255}, gx::kBlack, 1, {180, 180, 180, 255}},
      {{20, 40, 60, 255}, gx::kBlack, 1, {43, 61, 79, 255}},
      {{20, 40, 60, 255}, gx::kBlack, 0, {20, 40, 60, 255}},
      {{20, 40, 60, 128}, gx::kBlack, 1, {43, 61, 79, 128}},
  };
  for (const Case& c : cases) {
    gx::Color got = HoverWash(c.fill, c.ink, c.t);
    EXPECT_EQ(got, c.want) << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a);
  }
}

// Returns just the filled round rects, in drawing order, so shadows and border come before the
// card's own fill.
std::vector<testsupport::Drawn> drawCard(const Card& card, float pxPerDp = 1) {
  gx::Harness h({.size = {400, 300}, .metric = {pxPerDp, pxPerDp}});
  Box content{100, 50};
  h.frame([&](gx::Frame& f) {
    gx::Context ctx = loose(f);
    card.Layout(ctx, content);
  });
  return testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect);
}

TEST(Card, ShadowLayersDropSpreadAndFade) {
  auto fills = drawCard({.Bg = gx::kWhite, .Radius = 10, .Inset = 5, .Shadow = 6});
  ASSERT_EQ(fills.size(), 4u);  // three shadow layers, then the card
  const int drops[] = {2, 6, 12}, spreads[] = {0, 3, 6};
  const uint8_t alphas[] = {28, 16, 8};
  for (int i = 0; i < 3; ++i) {
    int e = spreads[i], d = drops[i];
    // The card is 110 by 60, the content plus an inset of 5 on both sides. A layer grows by its
    // spread and moves down by its drop: the second is (−3, 3, 113, 69), with corners of 10 + 3 /
    // 2 = 11 in whole numbers.
    EXPECT_EQ(fills[i].rect, gx::RectF(float(-e), float(d - e), float(110 + e), float(60 + e + d))) << i;
    EXPECT_EQ(fills[i].color, (gx::Color{0, 0, 0, alphas[i]})) << i;
    EXPECT_EQ(fills[i].corners.tl, float(10 + e / 2)) << i;
  }
  EXPECT_EQ(fills[3].rect, gx::RectF(0, 0, 110, 60));
}

TEST(Card, FlatTopHasNoShadowNoTopBorderAndSquareTopCorners) {
  auto fills = drawCard({.Bg = gx::kWhite, .Border = gx::kBlack, .Radius = 10, .Shadow = 6, .FlatTop = true});
  // A shadow of 6 is asked for but left out, as the flat top is meant to join what is above.
  ASSERT_EQ(fills.size(), 2u);  // border, then fill
  EXPECT_EQ(fills[0].corners.tl, 0);
  EXPECT_EQ(fills[0].corners.br, 10);
  EXPECT_EQ(fills[1].rect, gx::RectF(1, 0, 99, 49));  // no top border
  auto flatBottom = drawCard({.Bg = gx::kWhite, .Radius = 10, .Shadow = 6, .FlatBottom = true});
  // A flat bottom drops the shadow as well, and with no border a single fill is left.
  ASSERT_EQ(flatBottom.size(), 1u);
  EXPECT_EQ(flatBottom[0].corners.bl, 0);
}

TEST(Card, BorderDefaultsToOneDpAndInnerCornersShrink) {
  auto fills = drawCard({.Bg = gx::kWhite, .Border = gx::kBlack, .Radius = 10}, 2);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].color, gx::kBlack);
  // The border of 1 dp is 2 px here and lies inside the 100 by 50 card. The inner corner is the
  // outer 20 px less those 2; in the tight case below, 1 − 2 stops at 0.
  EXPECT_EQ(fills[1].rect, gx::RectF(2, 2, 98, 48));
  EXPECT_EQ(fills[1].corners.tl, 18);
  auto tight = drawCard({.Bg = gx::kWhite, .Border = gx::kBlack, .Radius = 1, .BorderWidth = 2});
  ASSERT_EQ(tight.size(), 2u);
  EXPECT_EQ(tight[1].corners.tl, 0);
  // Elevation needs both a radius of at least 14 and an opaque background; missing either gives 0.
  EXPECT_EQ(AutoElevation(14, gx::kWhite), 3);
  EXPECT_EQ(AutoElevation(13, gx::kWhite), 0);
  EXPECT_EQ(AutoElevation(14, gx::Color{255, 255, 255, 200}), 0);
}

struct ButtonRun {
  gx::Dims dims;
  std::vector<testsupport::Drawn> ops;
  gx::FontRef semibold;
};

// Colours are passed in all different, so a painted colour shows which argument it came from. The
// font is looked up in the same frame, with 12.5 standing in for a text size of 0, for comparison
// with the drawn label.
ButtonRun drawButton(Button b, gx::Clickable& click, bool hover = false) {
  gx::Harness h({.size = {400, 200}});
  gx::TextTheme th;
  b.Theme = &th;
  b.Click = &click;
  ButtonRun run;
  auto ui = [&](gx::Frame& f) {
    gx::Context ctx = loose(f);
    run.dims = b.Layout(ctx, gx::Color::rgb(0x0b6f9f), gx::kWhite, gx::Color::rgb(0xeeeeee), gx::Color::rgb(0x102a43),
                        gx::Color::rgb(0xb6c9db), gx::Color::rgb(0xd03939));
    run.semibold = ctx.font(th.font(gx::Weight::SemiBold), ctx.metric.spf(b.TextSize == 0 ? 12.5f : b.TextSize));
  };
  h.frame(ui);
  if (hover) {
    h.move({5, 5});
    // 20 frames of 16 ms are 320 ms, well past the 90 ms rise, so the wash is at full strength
    // when the operations are read.
    for (int i = 0; i < 20; ++i) {
      h.clock().advance(std::chrono::milliseconds(16));
      h.frame(ui);
    }
  }
  run.ops = testsupport::flatten(h.ops());
  return run;
}

TEST(Button, GeometryLabelAndIcon) {
  // A Clickable for each button keeps hover and press state from carrying over between runs.
  gx::Clickable plain, withIcon, small;
  ButtonRun a = drawButton({.Text = "Save"}, plain);
  EXPECT_EQ(a.dims.h, 38);
  auto fills = testsupport::ofKind(a.ops, OpKind::FillRoundRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].corners.tl, 9);
  auto text = testsupport::ofKind(a.ops, OpKind::Text);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].text, "Save");
  EXPECT_EQ(text[0].rect.min.x, 14);  // the side inset
  // A text operation carries its font size in f and its font in tag.
  EXPECT_EQ(text[0].f, a.semibold.size);
  EXPECT_EQ(text[0].tag, a.semibold.font);

  ButtonRun b = drawButton({.Icon = uiicon::Save, .Text = "Save"}, withIcon);
  // The icon adds its own 15 px and a gap of 8 to the width.
  EXPECT_EQ(b.dims.w, a.dims.w + 15 + 8);
  ButtonRun c = drawButton({.Text = "Save", .Height = 28, .TextSize = 11}, small);
  EXPECT_EQ(c.dims.h, 28);
}

TEST(Button, KindsPaintTheirColoursAndOnlyWashOnHover) {
  gx::Clickable k0, k5, outline, outlineHovered;
  auto fillOf = [](const ButtonRun& r) {
    auto fills = testsupport::ofKind(r.ops, OpKind::FillRoundRect);
    // A button that paints no fill is reported as transparent, which is what an outline at rest
    // should give.
    return fills.empty() ? gx::kTransparent : fills[0].color;
  };
  ButtonRun zero = drawButton({.Kind = 0, .Text = "A"}, k0), five = drawButton({.Kind = 5, .Text = "A"}, k5);
  EXPECT_EQ(fillOf(zero), gx::Color::rgb(0x0b6f9f));
  // Kind 5 is painted like kind 0.
  EXPECT_EQ(fillOf(five), fillOf(zero));
  EXPECT_TRUE(testsupport::ofKind(zero.ops, OpKind::StrokeRoundRect).empty());
  ButtonRun still = drawButton({.Kind = 2, .Text = "A"}, outline);
  EXPECT_EQ(fillOf(still), gx::kTransparent);
  ASSERT_EQ(testsupport::ofKind(still.ops, OpKind::StrokeRoundRect).size(), 1u);
  ButtonRun hovered = drawButton({.Kind = 2, .Text = "A"}, outlineHovered, true);
  // There is no fill to tint, so the full wash is the ink colour at alpha 26.
  EXPECT_EQ(fillOf(hovered), (gx::Color{0x10, 0x2a, 0x43, 26}));
  EXPECT_EQ(paint(3, {}, gx::kWhite, {}, {}, {}, gx::Color::rgb(0xd03939)).fill, gx::Color::rgb(0xd03939));
}

}  // namespace
}  // namespace uikit
