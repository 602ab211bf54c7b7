// The session and home widget kits: button styles and hover, square buttons, the progress bar,
// panels and their shadow, durations, navigation and workspace icons, centring, the key field's
// choosers and the empty state.
#include "viewerapp/kit/session_kit.h"

#include "gx/glyph_ranges.h"
#include "kit_fixture.h"
#include "viewerapp/kit/empty_state.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp::testing_kit {
namespace {

using gx::detail::OpKind;
using namespace std::chrono_literals;

using SessionKitTest = KitTest;

TEST_F(SessionKitTest, ButtonStylesAndOnlyThePlainOneReactsToHover) {
  // The expected colours are those of the light table, while the fixture starts in Nightshine.
  use(theme::Mode::Sunshine);
  struct Case {
    zvnButtonStyle style;
    // The order is fill, outline, text. The drawn check further down confirms the first two: the
    // outline is painted first and the fill over it.
    PillColors want;
  };
  const gx::Color error = hex(0xd03939);
  const Case cases[] = {
      {kButtonStylePlain, {hex(0xf4f7fa), hex(0xdde5ec), hex(0x102a43)}},
      {kButtonStylePrimary, {hex(0x0b6f9f), hex(0x0b6f9f), gx::kWhite}},
      {kButtonStyleBrand, {hex(0xffd300), hex(0xffd300), hex(0x0b2238)}},
      {kButtonStyleDanger, {hex(0xffeeef), hex(0xf7cfd2), error}},
      {kButtonStyleSolidRed, {error, error, gx::kWhite}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvnButtonColors(c.style, false), c.want) << int(c.style);
    if (c.style == kButtonStylePlain) {
      EXPECT_EQ(zvnButtonColors(c.style, true), (PillColors{hex(0xe8f5fb), hex(0xb9ddee), hex(0x1096d7)}));
    } else {
      EXPECT_EQ(zvnButtonColors(c.style, true), c.want) << int(c.style);
    }
  }

  // Drawn: the plain button's fill follows the pointer; the primary one's does not.
  gx::TextTheme th;
  gx::Clickable plain, primary;
  gx::Harness h({.size = {400, 100}});
  auto ui = [&](gx::Context& ctx) {
    zvnButton(th, plain, "Cancel", kButtonStylePlain, ctx);
    // The offset lasts until this object goes out of scope at the end of the lambda. It puts the
    // primary button at x = 200, which is why the pointer later moves to 205 to reach it.
    auto at = ctx.ops.pushOffset({200, 0});
    zvnButton(th, primary, "Connect", kButtonStylePrimary, ctx);
  };
  auto fills = [&] {
    std::vector<gx::Color> out;
    for (const auto& d : testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect)) {
      // Translucent fills are dropped, so the list holds just the opaque outline and fill of each
      // button and can be read by index.
      if (d.color.a == 255) out.push_back(d.color);
    }
    return out;
  };
  frame(h, ui);
  auto before = fills();
  h.move({5, 5});
  // Two frames follow each move, so that the button already knows of the pointer in the frame
  // whose operations are read.
  frame(h, ui);
  frame(h, ui);
  auto plainHovered = fills();
  h.move({205, 5});
  frame(h, ui);
  frame(h, ui);
  auto primaryHovered = fills();
  ASSERT_EQ(before.size(), 4u);  // outline and fill of each
  EXPECT_EQ(before[1], hex(0xf4f7fa));
  EXPECT_EQ(plainHovered[1], hex(0xe8f5fb));
  EXPECT_EQ(plainHovered[0], hex(0xb9ddee));
  // Moving on to the primary button also has to take the hover off the plain one, whose fill
  // returns to its resting colour.
  EXPECT_EQ(primaryHovered[1], hex(0xf4f7fa));
  EXPECT_EQ(primaryHovered[3], before[3]);
}

TEST_F(SessionKitTest, SquareIconIsAFixedSquareLimitedByTheRoom) {
  struct Case {
    uiicon::Kind kind;
    int roomWidth;
    int want;
  };
  // The side depends on the icon: 34 for Save and 28 for Pencil. With only 20 of width the height
  // shrinks as well, although 100 is available, so the button stays square.
  for (const Case& c : {Case{uiicon::Save, 300, 34}, Case{uiicon::Pencil, 300, 28}, Case{uiicon::Save, 20, 20}}) {
    gx::Harness h({.size = {c.roomWidth, 100}});
    gx::Clickable click;
    gx::Dims d;
    frame(h, [&](gx::Context& ctx) { d = zvnSquareIcon(click, c.kind, false, ctx); });
    EXPECT_EQ(d, (gx::Dims{c.want, c.want, 0})) << c.kind << " in " << c.roomWidth;
  }
  gx::Harness h({.size = {300, 100}});
  gx::Clickable glyph;
  gx::TextTheme th;
  gx::Dims d;
  frame(h, [&](gx::Context& ctx) { d = zvnSquareButton(th, glyph, "↑", ctx); });
  // Unlike the icon button, the one with a text glyph has only a lower bound here, as its size may
  // depend on the text.
  EXPECT_GE(d.w, 34);
  EXPECT_GE(d.h, 34);
}

TEST_F(SessionKitTest, WorkingBarTrackSegmentAndRedraws) {
  // The expected numbers fit a segment whose left edge travels from -24 to 100, a path of 124. At
  // 0.1 it has moved 12 whole pixels, so its edge is at -12 and clipping leaves 12 from 0. At 0.5
  // it has moved 62 and starts at 38. At 0.9 it has moved 111, starts at 87 and keeps the 13 that
  // fit before the right end.
  EXPECT_EQ(workingSegment(100, 24, 0.1).start, 0);   // growing in from the left
  EXPECT_EQ(workingSegment(100, 24, 0.1).length, 12);
  EXPECT_EQ(workingSegment(100, 24, 0.5).start, 38);
  EXPECT_EQ(workingSegment(100, 24, 0.5).length, 24);
  EXPECT_EQ(workingSegment(100, 24, 0.9).start, 87);  // sliding out at the right
  EXPECT_EQ(workingSegment(100, 24, 0.9).length, 13);

  struct Case {
    int width;
    int segment;
  };
  // The segment is not one fixed share of the track: it is 24 of 100 but 100 of 500.
  for (const Case& c : {Case{100, 24}, Case{500, 100}}) {
    gx::Harness h({.size = {c.width, 100}});
    // Phase 0.5 of the 1.4 s sweep: the segment is whole.
    h.clock().set(base::SteadyTime(std::chrono::milliseconds(1400 * 1000 + 700)));
    // The clock stands at 1,400,700 ms, a thousand whole sweeps and 700 ms more, and 700 of 1400
    // gives the phase of 0.5.
    frame(h, [&](gx::Context& ctx) { zvnWorking(ctx, hex(0x1096d7)); });
    auto fills = testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect);
    // The track is painted first, in the bar's colour at a low alpha, and the segment goes over
    // it, so index 0 is the track and index 1 the segment.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].rect, gx::RectF(0, 0, float(c.width), 3));
    EXPECT_EQ(fills[0].color, (gx::Color{0x10, 0x96, 0xd7, 28}));
    EXPECT_EQ(fills[0].corners.tl, 1.5f);
    EXPECT_EQ(fills[1].rect.w(), float(c.segment)) << c.width;
    // Its next step comes 40 ms on, for its own area only: nothing else asks for a frame.
    EXPECT_FALSE(h.core().wantsFrame());
    EXPECT_FALSE(h.core().wakeAt());
    ASSERT_EQ(h.core().areaWakeAt(), h.clock().now() + kWorkingFrameInterval);
    // The area must not be due before the interval is over. At the interval it is exactly the
    // bar's 3 px strip, so the animation does not repaint the rest of the window.
    EXPECT_FALSE(h.core().dueArea(h.clock().now()));
    EXPECT_EQ(h.core().dueArea(h.clock().now() + kWorkingFrameInterval), gx::RectF(0, 0, float(c.width), 3));
  }
  // A bar without width draws nothing and, just as important, asks for no wake-up, so an invisible
  // bar does not keep the window redrawing.
  gx::Harness empty({.size = {100, 100}});
  empty.frame([&](gx::Frame& f) {
    gx::Context ctx = f.context().withConstraints({{0, 0}, {0, 100}});
    EXPECT_EQ(zvnWorking(ctx, hex(0x1096d7)), gx::Dims{});
  });
  EXPECT_TRUE(testsupport::flatten(empty.ops()).empty());
  EXPECT_FALSE(empty.core().wantsFrame());
  EXPECT_FALSE(empty.core().areaWakeAt());
}

TEST_F(SessionKitTest, HomePanelCarriesTheShadowOnlyWhenRoundAndOpaque) {
  struct Case {
    int radius;
    uint8_t alpha;
    size_t fills;  // three shadow layers and the fill, or the fill alone
  };
  // Each of the two failing cases changes one condition: alpha 200 at the same radius, then radius
  // 13 at full alpha. Shadow layers are rounded fills too, so the count tells whether they were
  // drawn.
  for (const Case& c : {Case{14, 255, 4}, Case{14, 200, 1}, Case{13, 255, 1}}) {
    gx::Harness h({.size = {300, 100}});
    frame(h, [&](gx::Context& ctx) {
      zvnHomePanel(ctx, gx::Color{255, 255, 255, c.alpha}, gx::kTransparent, c.radius, 10,
                   [](gx::Context&) { return gx::Dims{40, 20, 0}; });
    });
    EXPECT_EQ(testsupport::ofKind(testsupport::flatten(h.ops()), OpKind::FillRoundRect).size(), c.fills)
        << c.radius << " " << int(c.alpha);
  }
  gx::Harness h({.size = {300, 100}});
  gx::Dims d;
  frame(h, [&](gx::Context& ctx) { d = zvnCard(ctx, [](gx::Context&) { return gx::Dims{40, 20, 0}; }, 6); });
  // The padding of 6 is added on both sides: 40 + 12 = 52 and 20 + 12 = 32.
  EXPECT_EQ(d, (gx::Dims{52, 32, 0}));
}

TEST(HomeKit, DurationTexts) {
  struct Case {
    int64_t seconds;
    const char* want;
  };
  // Units are cut off, not rounded: 3599 s is 59m, and 7322 s is two hours and 122 s, shown as 2h
  // 2m with the last 2 s dropped. From an hour on the minutes stay even when zero. Negative values
  // take the form in seconds.
  for (const Case& c : {Case{59, "59s"}, Case{60, "1m"}, Case{3599, "59m"}, Case{3600, "1h 0m"}, Case{7322, "2h 2m"},
                        Case{-5, "-5s"}, Case{0, "0s"}}) {
    EXPECT_EQ(zvnDuration(c.seconds), c.want) << c.seconds;
  }
}

// The typefaces have no ✓ or ✕: a label opening with one draws the matching icon in the label's
// colour left of the rest of the text, never the mark itself (it would show as "?"), at either
// scale; other text, marks the font has included, is drawn as it is.
TEST_F(SessionKitTest, LabelDrawsMarksTheFontLacksAsIcons) {
  struct Case {
    const char* text;
    const char* drawn;
    size_t strokes;  // the check is one polyline, the cross two strokes; no icon, none
  };
  // The spaces after a leading mark go with it, whether one or two, while those inside the text
  // stay. A check in the middle of the text is left alone, so only the opening position counts.
  const Case cases[] = {
      {"\u2713  Encryption key  \u00B7  kept", "Encryption key  \u00B7  kept", 1},
      {"\u2715 Sharing is switched off", "Sharing is switched off", 2},
      {"\u25CF Sharing", "\u25CF Sharing", 0},
      {"Plain \u2713 inside", "Plain \u2713 inside", 0},
  };
  const gx::Color ink = hex(0x2fa36b);
  gx::TextTheme th;
  for (const float scale : {1.0f, 2.0f}) {
    for (const Case& c : cases) {
      gx::Harness h({.size = {600, 100}, .metric = {scale, scale}});
      gx::Dims d;
      frame(h, [&](gx::Context& ctx) { d = zvnLabel(th, c.text, ink, gx::Weight::Medium, 10)(ctx); });
      const auto ops = testsupport::flatten(h.ops());
      const auto texts = testsupport::ofKind(ops, OpKind::Text);
      ASSERT_EQ(texts.size(), 1u) << c.text;
      EXPECT_EQ(texts[0].text, c.drawn);
      const auto strokes = testsupport::ofKind(ops, OpKind::StrokePath);
      ASSERT_EQ(strokes.size(), c.strokes) << c.text;
      if (c.strokes == 0) continue;
      EXPECT_FALSE(gx::firstOutsideGlyphRanges(texts[0].text)) << "the mark went to the font";
      // The icon: in the label's colour, about an em (10 sp) wide, left of the text and on its line.
      gx::RectF icon{{1e9f, 1e9f}, {-1e9f, -1e9f}};
      // The box starts inside out, with its minimum far above its maximum, so the first point sets
      // all four sides.
      for (const auto& s : strokes) {
        EXPECT_EQ(s.color, ink);
        for (const gx::Path::Cmd& cmd : s.path) {
          if (cmd.kind != gx::Path::Cmd::Move && cmd.kind != gx::Path::Cmd::Line) continue;
          icon.min.x = std::min(icon.min.x, cmd.p[0].x), icon.max.x = std::max(icon.max.x, cmd.p[0].x);
          icon.min.y = std::min(icon.min.y, cmd.p[0].y), icon.max.y = std::max(icon.max.y, cmd.p[0].y);
        }
      }
      EXPECT_GE(icon.min.x, 0) << c.text;
      EXPECT_LT(icon.max.x, texts[0].rect.min.x) << c.text;
      // The limits grow with the scale: at scale 2 the icon of this 10 sp label must be between 8
      // and 20 px wide.
      EXPECT_GE(icon.max.x - icon.min.x, 4 * scale) << c.text;
      EXPECT_LE(icon.max.x - icon.min.x, 10 * scale) << c.text;
      EXPECT_GE(icon.min.y, 0) << c.text;
      EXPECT_LE(icon.max.y, float(d.h)) << c.text;
    }
  }
}

TEST(HomeKit, NavigationIconsScaleAndKeepOnePixelLines) {
  auto draw = [](int kind, float pxPerDp) {
    gx::Harness h({.size = {100, 100}, .metric = {pxPerDp, pxPerDp}});
    gx::Dims d;
    h.frame([&](gx::Frame& f) { d = zvnNavIcon(f.context(), kind, gx::kBlack, 18); });
    // The operations are flattened into a value of their own, since the harness ends with this
    // lambda.
    return std::pair{d, testsupport::flatten(h.ops())};
  };
  auto [big, bigOps] = draw(1, 2);
  EXPECT_EQ(big, (gx::Dims{36, 36, 0}));
  EXPECT_EQ(testsupport::ofKind(bigOps, OpKind::StrokePath)[0].f, 2);
  // At 0.4 px per dp a scaled line would be thinner than a pixel, so its width is held at 1. At 2
  // px per dp it is 2.
  auto [small, smallOps] = draw(1, 0.4f);
  EXPECT_EQ(testsupport::ofKind(smallOps, OpKind::StrokePath)[0].f, 1);
  // A kind without an icon of its own falls back to the house of kind 3. Comparing the number of
  // operations, the path length and one point is enough to tell that the same shape was drawn.
  auto house = draw(3, 1).second, unknown = draw(7, 1).second;
  ASSERT_EQ(house.size(), unknown.size());
  EXPECT_EQ(house[0].path.size(), unknown[0].path.size());
  EXPECT_EQ(house[0].path[1].p[0], unknown[0].path[1].p[0]);
  EXPECT_EQ(testsupport::ofKind(draw(2, 1).second, OpKind::FillEllipse).size(), 3u);
}

TEST_F(SessionKitTest, CentredOnlyAlongBoundedSides) {
  gx::Harness h({.size = {300, 200}});
  struct Probe {
    gx::Dims operator()(gx::Context& ctx) {
      // The probe paints nothing, so its hit area is what reveals where it was placed.
      ctx.ops.hitArea(gx::RectF::ofSize(40, 20), this);
      return {40, 20, 0};
    }
  } probe;
  gx::Dims d;
  h.frame([&](gx::Frame& f) {
    // With an infinite height there is no middle to centre on, so the result keeps the child's 20
    // and starts at 0. The width is bounded: the result takes all 300 and the child starts at (300
    // - 40) / 2 = 130.
    gx::Context unbounded = f.context().withConstraints({{0, 0}, {300, gx::kInfinity}});
    d = zvnCentered(unbounded, probe);
  });
  EXPECT_EQ(d, (gx::Dims{300, 20, 0}));
  ASSERT_FALSE(h.areas().empty());
  EXPECT_EQ(h.areas()[0].rect, gx::RectF(130, 0, 170, 20));
}

TEST_F(SessionKitTest, KeyFieldChoosers) {
  EXPECT_EQ(eyeKind(true), uiicon::Eye);
  EXPECT_EQ(eyeKind(false), uiicon::EyeOff);
  EXPECT_EQ(eyeInk(true), toGx(homeColors.text));
  EXPECT_EQ(eyeInk(false), toGx(homeColors.muted));
  // The green is that of the dark table, as the fixture starts in Nightshine; the light table has
  // another one.
  EXPECT_EQ(saveInk(true), hex(0x22c55e));
  EXPECT_EQ(saveInk(false), toGx(homeColors.muted));
}

TEST_F(SessionKitTest, EmptyStateBadgeTitleAndLine) {
  gx::TextTheme th;
  gx::Harness h({.size = {400, 300}});
  frame(h, [&](gx::Context& ctx) {
    zvnEmptyState(th, kWorkspaceChat, "No messages yet", "Start a private conversation with the remote side.", ctx);
  });
  auto ops = testsupport::flatten(h.ops());
  auto badges = testsupport::ofKind(ops, OpKind::FillRoundRect);
  ASSERT_EQ(badges.size(), 1u);  // translucent: no shadow
  // The badge is the icon's own accent, 1096d7 written in decimal, at alpha 19.
  EXPECT_EQ(badges[0].color, (gx::Color{16, 150, 215, 19}));
  EXPECT_EQ(badges[0].corners.tl, 18);
  EXPECT_EQ(badges[0].rect.w(), 62);  // 30 dp icon and 16 dp on each side
  auto icon = testsupport::ofKind(ops, OpKind::StrokePath);
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_EQ(icon[0].color, hex(0x1096d7));
  // The texts are joined without a separator, so the title runs straight into the line. This also
  // fixes their order.
  EXPECT_EQ(testsupport::joinedText(ops), "No messages yetStart a private conversation with the remote side.");
  auto texts = testsupport::ofKind(ops, OpKind::Text);
  EXPECT_GE(texts[0].rect.min.y, badges[0].rect.max.y + 13);
}

}  // namespace
}  // namespace viewerapp::testing_kit
