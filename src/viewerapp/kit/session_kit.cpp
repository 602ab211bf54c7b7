/*
 * Draws the session widgets by choosing colours from the home set, then nesting a panel, and for
 * buttons a clickable, around the content. Where a position or background depends on the content's
 * size, the content is measured into a recorded call first and replayed at its place afterwards.
 * The progress bar keeps no state: its segment is computed from the frame time alone, and drawing
 * it requests the next step.
 */
#include "viewerapp/kit/session_kit.h"

#include <algorithm>
#include <chrono>

#include "gx/layout.h"
#include "gx/text.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp {

namespace {

// zvnCentered compares each maximum with this, so that it does not stretch its box to a limit that
// merely means "no limit".
constexpr int kBounded = 1'000'000;  // a side at least this long counts as unbounded

PillColors squareColors(bool active, bool hovered) {
  const HomeColors& h = homeColors;
  // Active is tested before hovered, so an active button looks the same under the pointer.
  if (active) return {toGx(h.deepAccent), toGx(h.deepAccent), gx::kWhite};
  if (hovered) return {toGx(h.hoverFill), toGx(h.line), toGx(h.hoverText)};
  return {toGx(h.background), toGx(h.line), toGx(h.muted)};
}

// Lays the child out loosely and centres it in a box of `box` px.
gx::Dims centredIn(gx::Context& ctx, gx::Point box, gx::Widget child) {
  gx::Measured m = gx::measure(ctx, [&](gx::Context& c) {
    gx::Context loose = c.withConstraints({{0, 0}, box});
    return child(loose);
  });
  // Half the leftover goes before the child: a 16 px icon in a 34 px box starts at (34 - 16) / 2 =
  // 9.
  auto at = ctx.ops.pushOffset({float((box.x - m.dims.w) / 2), float((box.y - m.dims.h) / 2)});
  ctx.ops.call(m.call);
  return {box.x, box.y, 0};
}

}  // namespace

gx::Dims zvnCard(gx::Context& ctx, gx::Widget widget, float insetDp) {
  return zvnHomePanel(ctx, toGx(homeColors.card), toGx(homeColors.line), 14, insetDp, widget);
}

zvnLabel zvnKicker(const gx::TextTheme& theme, std::string_view text) {
  return zvnLabel(theme, text, toGx(homeColors.accent), gx::Weight::Bold, 9);
}

PillColors zvnButtonColors(zvnButtonStyle style, bool hovered) {
  const HomeColors& h = homeColors;
  const gx::Color error = paletteColor(Role::Error);
  switch (style) {
    case kButtonStylePrimary: return {toGx(h.deepAccent), toGx(h.deepAccent), gx::kWhite};
    case kButtonStyleBrand: return {toGx(kBrandYellow), toGx(kBrandYellow), toGx(kBrandNavy)};
    case kButtonStyleDanger: return {gx::Color::rgb(0xffeeef), gx::Color::rgb(0xf7cfd2), error};
    case kButtonStyleSolidRed: return {error, error, gx::kWhite};
    // Plain and any value outside the named styles end here.
    default:
      if (hovered) return {toGx(h.hoverFill), toGx(h.hoverBorder), toGx(h.hoverText)};
      return {toGx(h.background), toGx(h.line), toGx(h.text)};
  }
}

gx::Dims zvnButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view text, zvnButtonStyle style,
                   gx::Context& ctx) {
  const PillColors colors = zvnButtonColors(style, click.hovered(ctx));
  return click.layout(ctx, [&](gx::Context& c) {
    zvnLabel label(theme, text, colors.text, gx::Weight::Bold, 10);
    return zvnHomePanel(c, colors.fill, colors.outline, 9, 9, label);
  });
}

gx::Dims zvnButtonOff(const gx::TextTheme& theme, std::string_view text, zvnButtonStyle style, gx::Context& ctx) {
  const PillColors colors = zvnButtonColors(style, false);
  // Held until the function returns, so the fill, outline and label fade alike.
  auto faded = ctx.ops.pushOpacity(kButtonOffOpacity);
  zvnLabel label(theme, text, colors.text, gx::Weight::Bold, 10);
  return zvnHomePanel(ctx, colors.fill, colors.outline, 9, 9, label);
}

gx::Dims zvnSquareButtonSized(const gx::TextTheme& theme, gx::Clickable& click, std::string_view glyph, bool active,
                              float glyphSp, gx::Context& ctx) {
  const PillColors colors = squareColors(active, click.hovered(ctx));
  gx::Context sized = ctx;
  const int least = ctx.dp(34);
  // Raises the minimum to 34 dp but never above the maximum, which would leave contradictory
  // constraints: at 1 px per dp, a maximum of 20 gives a minimum of 20, not 34.
  sized.cs.min.x = std::min(std::max(sized.cs.min.x, least), sized.cs.max.x);
  sized.cs.min.y = std::min(std::max(sized.cs.min.y, least), sized.cs.max.y);
  return click.layout(sized, [&](gx::Context& c) {
    return zvnHomePanel(c, colors.fill, colors.outline, 8, 7, [&](gx::Context& inner) {
      zvnLabel label(theme, glyph, colors.text, gx::Weight::Bold, glyphSp);
      // The glyph is measured without the minimum, so its real size is known; measured under the
      // minimum, it could report the whole box and leave nothing to centre by.
      gx::Measured m = gx::measure(inner, [&](gx::Context& lc) {
        gx::Context loose = lc.withConstraints({{0, 0}, lc.cs.max});
        return label(loose);
      });
      gx::Point box = inner.cs.constrain(m.dims.size());
      // The box grows with a wide glyph but keeps the minimum for a narrow one: with a minimum of
      // 20, a 7 px glyph gets a 20 px box and an offset of 13 / 2 = 6.
      box = {std::max(box.x, inner.cs.min.x), std::max(box.y, inner.cs.min.y)};
      auto at = inner.ops.pushOffset({float((box.x - m.dims.w) / 2), float((box.y - m.dims.h) / 2)});
      inner.ops.call(m.call);
      return gx::Dims{box.x, box.y, 0};
    });
  });
}

gx::Dims zvnSquareButton(const gx::TextTheme& theme, gx::Clickable& click, std::string_view glyph, gx::Context& ctx) {
  return zvnSquareButtonSized(theme, click, glyph, false, 11, ctx);
}

gx::Dims zvnSquareIcon(gx::Clickable& click, uiicon::Kind kind, bool active, gx::Context& ctx) {
  int side = ctx.dp(kind == uiicon::Pencil ? kSquareIconPencilDp : kSquareIconDp);
  // The smaller limit applies to both sides, which keeps the button square: a 34 px side in 50 ×
  // 20 px becomes 20 × 20. The outer max stops a negative limit from giving a negative side.
  side = std::max(0, std::min({side, ctx.cs.max.x, ctx.cs.max.y}));
  const PillColors colors = squareColors(active, click.hovered(ctx));
  gx::Context fixed = ctx.withConstraints(gx::Constraints::tight({side, side}));
  return click.layout(fixed, [&](gx::Context& c) {
    // The inset is 0 because centredIn is given the full side and does the spacing itself.
    return zvnHomePanel(c, colors.fill, colors.outline, 8, 0, [&](gx::Context& inner) {
      return centredIn(inner, {side, side}, uiicon::Widget{kind, colors.text, 16});
    });
  });
}

gx::Dims zvnHomeBand(gx::Context& ctx, gx::Color color, float radiusDp, gx::Widget widget) {
  // The fill needs the widget's size but has to lie beneath it, so the widget is recorded here and
  // replayed after the fill.
  gx::Measured m = gx::measure(ctx, widget);
  ctx.ops.fillRoundRect(gx::RectF::ofSize(float(m.dims.w), float(m.dims.h)), gx::Corners::bottom(ctx.metric.dpf(radiusDp)),
                        color);
  ctx.ops.call(m.call);
  return m.dims;
}

gx::Dims zvnDivider(gx::Context& ctx) {
  const int w = ctx.cs.max.x, h = ctx.dp(1);
  ctx.ops.fillRect(gx::RectF::ofSize(float(w), float(h)), toGx(homeColors.line));
  return {w, h, 0};
}

gx::Dims zvnCentered(gx::Context& ctx, gx::Widget widget) {
  gx::Context room = ctx;
  // A bounded side takes all the room by raising its minimum to its maximum. An unbounded side
  // keeps the caller's minimum, so there the box shrinks to the widget.
  if (room.cs.max.x < kBounded) room.cs.min.x = room.cs.max.x;
  if (room.cs.max.y < kBounded) room.cs.min.y = room.cs.max.y;
  gx::Measured m = gx::measure(room, [&](gx::Context& c) {
    // The widget itself must not inherit the raised minimum, or it would be stretched instead of
    // centred.
    gx::Context loose = c.withConstraints({{0, 0}, c.cs.max});
    return widget(loose);
  });
  gx::Point box{std::max(room.cs.min.x, m.dims.w), std::max(room.cs.min.y, m.dims.h)};
  box = room.cs.constrain(box);
  auto at = ctx.ops.pushOffset({float((box.x - m.dims.w) / 2), float((box.y - m.dims.h) / 2)});
  ctx.ops.call(m.call);
  return {box.x, box.y, 0};
}

WorkingSegment workingSegment(int width, int segment, double phase) {
  const int p = int(double(width + segment) * phase);
  if (p < segment) return {0, p};
  if (p > width) return {p - segment, width + segment - p};
  return {p - segment, segment};
}

gx::Dims zvnWorking(gx::Context& ctx, gx::Color color) {
  const int width = ctx.cs.max.x;
  if (width <= 0) return {};
  const int height = ctx.dp(3);
  const gx::Corners round = gx::Corners::all(float(height) / 2);
  ctx.ops.fillRoundRect(gx::RectF::ofSize(float(width), float(height)), round, color.withAlpha(28));
  // At 1 px per dp, a 300 px bar gets a 60 px segment, while a 100 px bar gets 24 rather than 20.
  const int segment = std::max(width / 5, ctx.dp(24));
  const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(kWorkingPeriod).count();
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(ctx.now.time_since_epoch()).count();
  // The remainder of a negative time is negative in C++, so the period is added and the remainder
  // taken again to keep the phase in 0..1: -100 ms becomes 1300 of 1400.
  const double phase = double(((now % period) + period) % period) / double(period);
  const WorkingSegment s = workingSegment(width, segment, phase);
  // At the very start of a sweep the length is 0 and only the track is drawn.
  if (s.length > 0) {
    ctx.ops.fillRoundRect(gx::RectF(float(s.start), 0, float(s.start + s.length), float(height)), round, color);
  }
  // Each drawing requests just one further step, so the animation stops by itself once the caller
  // no longer draws the bar.
  ctx.ops.invalidateAreaAt(gx::RectF::ofSize(float(width), float(height)), ctx.now + kWorkingFrameInterval);
  return {width, height, 0};
}

uiicon::Kind eyeKind(bool revealed) { return revealed ? uiicon::Eye : uiicon::EyeOff; }
gx::Color eyeInk(bool hasText) { return toGx(hasText ? homeColors.text : homeColors.muted); }
gx::Color saveInk(bool differs) { return differs ? paletteColor(Role::Success) : toGx(homeColors.muted); }

}  // namespace viewerapp
