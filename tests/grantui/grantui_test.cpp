// The access-key editor's colour rule and small widgets: blend, action colours and dimming,
// missing click targets, the 2 : 3 pair, chips, switches and chevrons.
#include <gtest/gtest.h>

#include "grantui/style.h"
#include "gx/headless.h"
#include "support/gx_ops.h"

namespace grantui {
namespace {

using gx::detail::OpKind;

// Panel is white, so a blend into it lightens a colour just as the rows of the Blend table that
// mix with kWhite do; OnAccent has the same value here.
const Style kStyle{.Ink = gx::Color::rgb(0x102a43),
                   .Muted = gx::Color::rgb(0x637385),
                   .Line = gx::Color::rgb(0xdde5ec),
                   .Panel = gx::Color::rgb(0xffffff),
                   .Soft = gx::Color::rgb(0xf4f7fa),
                   .Accent = gx::Color::rgb(0x1096d7),
                   .OnAccent = gx::Color::rgb(0xffffff),
                   .Warn = gx::Color::rgb(0xc97f09),
                   .Err = gx::Color::rgb(0xd03939)};

// t is the share of the first colour: a × t + b × (1 − t) for each channel, cut to a whole number.
// Red into white at 0.13 gives 255 × 0.87 = 221.85, so 221, and black with white at one half gives
// 127 in either order. Alpha takes no part: inputs of 128 and 10 neither weigh the mix nor
// survive, and the result is opaque.
TEST(Blend, MixesTowardsTheSecondColourCutTowardZero) {
  struct Case {
    gx::Color a, b;
    float t;
    gx::Color want;
  };
  const Case cases[] = {
      {{255, 0, 0, 255}, gx::kWhite, 0.13f, {255, 221, 221, 255}},
      {gx::Color::rgb(0x1096d7), gx::kWhite, 0.14f, gx::Color::rgb(0xddf0f9)},
      {gx::kBlack, gx::kWhite, 0.5f, {127, 127, 127, 255}},
      {gx::kWhite, gx::kBlack, 0.5f, {127, 127, 127, 255}},
      {{255, 0, 0, 128}, {0, 0, 255, 10}, 1.0f, {255, 0, 0, 255}},
      {{255, 0, 0, 128}, {0, 0, 255, 10}, 0.0f, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    gx::Color got = blend(c.a, c.b, c.t);
    EXPECT_EQ(got, c.want) << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a);
  }
}

TEST(Actions, ColoursByKindAndDimming) {
  EXPECT_EQ(kStyle.actionColors(Danger).fill, blend(kStyle.Err, kStyle.Panel, 0.13f));
  EXPECT_EQ(kStyle.actionColors(Danger).border, blend(kStyle.Err, kStyle.Panel, 0.32f));
  // The members are fill, border and text in that order; a primary action has the accent as both
  // fill and border.
  EXPECT_EQ(kStyle.actionColors(Primary), (ActionColors{kStyle.Accent, kStyle.Accent, kStyle.OnAccent}));
  // A kind given as the bare number 3 gets the Neutral colours.
  EXPECT_EQ(kStyle.actionColors(3), kStyle.actionColors(Neutral));
  EXPECT_EQ(kStyle.actionColors(Neutral), (ActionColors{kStyle.Soft, kStyle.Line, kStyle.Ink}));

  // Dim on a danger action: fill and text half into Panel, the border unchanged.
  gx::Harness h({.size = {300, 100}});
  gx::TextTheme th;
  gx::Clickable click;
  h.frame([&](gx::Frame& f) { kStyle.action(f.context(), th, "Revoke", Danger, &click, true); });
  auto ops = testsupport::flatten(h.ops());
  auto fills = testsupport::ofKind(ops, OpKind::FillRoundRect);
  auto strokes = testsupport::ofKind(ops, OpKind::StrokeRoundRect);
  auto text = testsupport::ofKind(ops, OpKind::Text);
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_EQ(strokes.size(), 1u);
  ASSERT_EQ(text.size(), 1u);
  // Dimming works on the finished tint, so the cut happens twice: the green of Err, 57, becomes
  // 229 at 0.13 and then 242 at one half. The text starts from Err itself and is halved once.
  EXPECT_EQ(fills[0].color, blend(blend(kStyle.Err, kStyle.Panel, 0.13f), kStyle.Panel, 0.5f));
  EXPECT_EQ(strokes[0].color, blend(kStyle.Err, kStyle.Panel, 0.32f));
  EXPECT_EQ(text[0].color, blend(kStyle.Err, kStyle.Panel, 0.5f));
  EXPECT_EQ(fills[0].rect.w(), 300);  // full width
  EXPECT_EQ(fills[0].rect.h(), 38);
}

TEST(Actions, MissingClickTargetsDrawNothingAndKeepTheirShare) {
  gx::Harness h({.size = {508, 100}});
  gx::TextTheme th;
  gx::Clickable second, small;
  gx::Dims alone, smallNone, smallDrawn;
  h.frame([&](gx::Frame& f) {
    gx::Context ctx = f.context().withConstraints({{0, 0}, {508, 100}});
    alone = kStyle.action(ctx, th, "Cancel", Neutral, nullptr, false);
    smallNone = kStyle.Small(th, {.Text = "Forget"})(ctx);
    // The first action has no Btn. It draws nothing, yet its 2/5 of the width, 200 of 500, stays
    // empty at the left, so the second keeps its place whether or not the first can be clicked.
    kStyle.Actions(ctx, th, {.Text = "Cancel"}, {.Text = "Create key", .Kind = Primary, .Btn = &second});
    smallDrawn = kStyle.Small(th, {.Text = "Forget", .Btn = &small, .Dim = true})(ctx);
  });
  EXPECT_EQ(alone, gx::Dims{});
  EXPECT_EQ(smallNone, gx::Dims{});
  EXPECT_EQ(smallDrawn.h, 28);
  auto fills = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect);
  // Only widgets with a target reach this list, so the count also proves that the three without
  // one drew no background.
  ASSERT_EQ(fills.size(), 2u);  // the second action, then the small button
  EXPECT_EQ(fills[0].rect, gx::RectF(208, 0, 508, 38));  // 3/5 of 500 after the 8 dp gap
  EXPECT_EQ(fills[0].color, kStyle.Accent);
  EXPECT_EQ(fills[1].color, kStyle.Soft);  // Small ignores Dim
}

TEST(Chip, SelectedColoursAndTheClickArea) {
  gx::Harness h({.size = {300, 100}});
  gx::TextTheme th;
  gx::Clickable click;
  gx::Dims with, without;
  h.frame([&](gx::Frame& f) {
    gx::Context ctx = f.context().withConstraints({{0, 0}, {300, 100}});
    with = kStyle.Chip(th, "Once", true, &click)(ctx);
    auto at = ctx.ops.pushOffset({150, 0});
    without = kStyle.Chip(th, "Always", false, nullptr)(ctx);
  });
  auto ops = testsupport::flatten(h.ops());
  auto fills = testsupport::ofKind(ops, OpKind::FillRoundRect);
  // Each chip paints its border as a filled round rect and then the fill over it, so the even
  // entries are borders and the odd ones fills, the selected chip first.
  ASSERT_EQ(fills.size(), 4u);  // border and fill of each
  EXPECT_EQ(fills[1].color, kStyle.Accent);
  EXPECT_EQ(fills[0].corners.tl, 8);
  EXPECT_EQ(fills[3].color, kStyle.Soft);
  EXPECT_EQ(fills[2].color, kStyle.Line);
  auto text = testsupport::ofKind(ops, OpKind::Text);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].color, kStyle.OnAccent);
  EXPECT_EQ(text[0].rect.min.x, 7);  // the 7 dp inset (the 1 dp border lies inside it)
  ASSERT_EQ(h.areas().size(), 1u);   // only the chip with a click target takes input
  EXPECT_EQ(h.areas()[0].tag, &click);
  EXPECT_EQ(h.areas()[0].cursor, gx::Cursor::Pointer);
  EXPECT_EQ(h.areas()[0].rect, gx::RectF(0, 0, float(with.w), float(with.h)));
  EXPECT_EQ(with.h, without.h);
}

TEST(Primitives, SwitchChevronDotAndRule) {
  struct Case {
    bool on, locked;
    gx::Color track;
    float knobX;
  };
  // The knob is 11 wide and keeps 2 from the edge of the 26 × 15 track: on, it starts at 26 − 2 −
  // 11 = 13, off at 2. Locking mixes only the track half into Panel; the knob stays white.
  const Case cases[] = {
      {true, false, kStyle.Accent, 13},
      {false, false, kStyle.Line, 2},
      {true, true, blend(kStyle.Accent, kStyle.Panel, 0.5f), 13},
      {false, true, blend(kStyle.Line, kStyle.Panel, 0.5f), 2},
  };
  for (const Case& c : cases) {
    gx::Harness h({.size = {100, 100}});
    gx::Dims d;
    h.frame([&](gx::Frame& f) { d = kStyle.toggle(f.context(), c.on, c.locked); });
    auto ops = testsupport::flatten(h.ops());
    EXPECT_EQ(d, (gx::Dims{26, 15, 0}));
    auto track = testsupport::ofKind(ops, OpKind::FillRoundRect);
    auto knob = testsupport::ofKind(ops, OpKind::FillEllipse);
    ASSERT_EQ(track.size(), 1u);
    ASSERT_EQ(knob.size(), 1u);
    EXPECT_EQ(track[0].color, c.track);
    EXPECT_EQ(track[0].corners.tl, 7);
    EXPECT_EQ(knob[0].color, gx::kWhite);
    EXPECT_EQ(knob[0].rect, gx::RectF(c.knobX, 2, c.knobX + 11, 13));
  }
  // Two pixels to the dp: a 6 dp dot measures 12 px, the rule's 1 dp becomes 2 px, and the stroke
  // of 1.6 dp is 3.2 px, brought to 3.
  gx::Harness h({.size = {200, 100}, .metric = {2, 2}});
  gx::Dims open, closed, disc, line;
  h.frame([&](gx::Frame& f) {
    open = chevron(kStyle.Muted, true, f.context());
    closed = chevron(kStyle.Muted, false, f.context());
    disc = dot(kStyle.Warn, 6, f.context());
    line = rule(kStyle.Line, f.context());
  });
  // Open and closed take the same room, so toggling does not shift what stands beside the chevron.
  EXPECT_EQ(open, closed);
  EXPECT_EQ(open, (gx::Dims{22, 22, 0}));
  EXPECT_EQ(testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::StrokePath)[0].f, 3);  // 1.6 dp, whole px
  EXPECT_EQ(disc, (gx::Dims{12, 12, 0}));
  EXPECT_EQ(line, (gx::Dims{200, 2, 0}));
}

}  // namespace
}  // namespace grantui
