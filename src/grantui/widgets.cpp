/*
 * Draws small controls into the frame's operation list and returns the size each one took in
 * pixels. Shapes are sized in dp and converted through the context, so they follow its metric.
 * Buttons take their colours from actionColors(). A button without a click target is not drawn at
 * all, while a chip without one is drawn but takes no clicks.
 */
#include <algorithm>

#include "grantui/style.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/button.h"
#include "uikit/card.h"
#include "uitext/uitext.h"

namespace grantui {

gx::Dims LabelWidget::operator()(gx::Context& ctx) const {
  return gx::Label{.font = theme->font(weight), .sizeSp = sizeSp, .color = color}.layout(ctx, uitext::T(text));
}

// Spans the whole width offered, so the caller must give a finite maximum width.
gx::Dims rule(gx::Color color, gx::Context& ctx) {
  const int w = ctx.cs.max.x, h = ctx.dp(1);
  ctx.ops.fillRect(gx::RectF::ofSize(float(w), float(h)), color);
  return {w, h, 0};
}

gx::Dims dot(gx::Color color, float diameterDp, gx::Context& ctx) {
  const int d = ctx.dp(diameterDp);
  ctx.ops.fillEllipse(gx::RectF::ofSize(float(d), float(d)), color);
  return {d, d, 0};
}

// The stroke points down when open and right when closed. Its points are fractions of the side: at
// 11 pixels the open tip lies at (5.5, 7.7).
gx::Dims chevron(gx::Color color, bool open, gx::Context& ctx) {
  const int side = ctx.dp(11);
  const float s = float(side);
  gx::Path path;
  if (open) {
    path.moveTo({0.2f * s, 0.35f * s}).lineTo({0.5f * s, 0.7f * s}).lineTo({0.8f * s, 0.35f * s});
  } else {
    path.moveTo({0.35f * s, 0.2f * s}).lineTo({0.7f * s, 0.5f * s}).lineTo({0.35f * s, 0.8f * s});
  }
  ctx.ops.strokePath(path, float(ctx.dp(1.6f)), color);
  return {side, side, 0};
}

gx::Dims Style::toggle(gx::Context& ctx, bool on, bool locked) const {
  const int w = ctx.dp(26), h = ctx.dp(15), pad = ctx.dp(2);
  gx::Color track = on ? Accent : Line;
  if (locked) track = blend(track, Panel, 0.5f);
  ctx.ops.fillRoundRect(gx::RectF::ofSize(float(w), float(h)), gx::Corners::all(float(h / 2)), track);
  // The knob fills the height between the pads. At one pixel per dp it is 15 - 2 * 2 = 11 wide and
  // starts at x = 2 when off, or 26 - 11 - 2 = 13 when on.
  const int d = h - 2 * pad;
  const int x = on ? w - d - pad : pad;
  ctx.ops.fillEllipse(gx::RectF(float(x), float(pad), float(x + d), float(pad + d)), gx::kWhite);
  return {w, h, 0};
}

ActionColors Style::actionColors(ActionKind kind) const {
  switch (kind) {
    case Danger: return {blend(Err, Panel, 0.13f), blend(Err, Panel, 0.32f), Err};
    case Primary: return {Accent, Accent, OnAccent};
    default: return {Soft, Line, Ink};
  }
}

gx::Dims Style::action(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text, ActionKind kind,
                       gx::Clickable* click, bool dim) const {
  if (click == nullptr) return {};
  ActionColors c = actionColors(kind);
  // Dimming changes only fill and text. The click target is still passed on, so a caller that must
  // not act on a dimmed button has to check that itself.
  if (dim) {
    c.fill = blend(c.fill, Panel, 0.5f);
    c.text = blend(c.text, Panel, 0.5f);
  }
  return uikit::Button{.Kind = 1, .Text = uitext::T(text), .Full = true, .Theme = &theme, .Click = click}.Layout(
      ctx, gx::kTransparent, gx::kTransparent, c.fill, c.text, c.border, gx::kTransparent);
}

gx::Dims Style::Actions(gx::Context& ctx, const gx::TextTheme& theme, const Action& first, const Action& second) const {
  gx::Context full = ctx;
  // A minimum equal to the maximum makes the row claim the full width; the copy leaves the
  // caller's constraints untouched.
  full.cs.min.x = full.cs.max.x;
  // A share whose action is not drawn stays empty but keeps its width.
  auto share = [&](gx::Context& c, const Action& a) {
    gx::Dims d = action(c, theme, a.Text, a.Kind, a.Btn, a.Dim);
    d.w = std::max(d.w, c.cs.min.x);
    return d;
  };
  auto left = [&](gx::Context& c) { return share(c, first); };
  auto right = [&](gx::Context& c) { return share(c, second); };
  auto gap = [](gx::Context& c) { return gx::spacer(c, 8, 0); };
  // The weights split what the gap leaves 2 to 3: of 200 pixels, the first action gets 80 and the
  // second 120.
  return gx::Flex{.axis = gx::Axis::Horizontal}.layout(full, {gx::Flexed(2, left), gx::Rigid(gap), gx::Flexed(3, right)});
}

gx::Dims SmallWidget::operator()(gx::Context& ctx) const {
  if (action.Btn == nullptr) return {};
  const ActionColors c = style->actionColors(action.Kind);
  return uikit::Button{.Kind = 1,
                       .Text = uitext::T(action.Text),
                       .Theme = theme,
                       .Click = action.Btn,
                       .Height = 28,
                       .TextSize = 11}
      .Layout(ctx, gx::kTransparent, gx::kTransparent, c.fill, c.text, c.border, gx::kTransparent);
}

gx::Dims ChipWidget::operator()(gx::Context& ctx) const {
  const gx::Color fill = selected ? style->Accent : style->Soft;
  const gx::Color border = selected ? style->Accent : style->Line;
  const gx::Color ink = selected ? style->OnAccent : style->Ink;
  auto card = [&](gx::Context& c) {
    return uikit::Card{.Bg = fill, .Border = border, .Radius = 8, .Inset = 7}.Layout(
        c, style->label(*theme, text, ink, gx::Weight::Bold, 11));
  };
  if (click == nullptr) return card(ctx);
  return click->layout(ctx, card);
}

}  // namespace grantui
