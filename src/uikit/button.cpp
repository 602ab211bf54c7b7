/*
 * Draws a rounded box around a row made of an optional icon and a label, and makes that box
 * clickable. Layout takes the kind's colours from paint, washes the fill by the hover state and
 * does the rest inside the Clickable, so the reported size is that of the painted box. The row is
 * measured before anything is painted because its width decides the box; it is played back last,
 * so that it lies on top of the fill and the border.
 */
#include "uikit/button.h"

#include <algorithm>

#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/hover.h"

namespace uikit {

ButtonPaint paint(int kind, gx::Color solid, gx::Color onSolid, gx::Color soft, gx::Color ink, gx::Color line,
                  gx::Color danger) {
  switch (kind) {
    case 1: return {soft, ink, line};
    case 2: return {gx::kTransparent, ink, line};
    case 3: return {danger, onSolid, gx::kTransparent};
    default: return {solid, onSolid, gx::kTransparent};
  }
}

gx::Dims Button::Layout(gx::Context& ctx, gx::Color solid, gx::Color onSolid, gx::Color soft, gx::Color ink,
                        gx::Color line, gx::Color danger) const {
  // Without a Clickable nothing is drawn and no space is taken.
  if (Click == nullptr) return {};
  ButtonPaint p = paint(Kind, solid, onSolid, soft, ink, line, danger);
  const float t = HoverFade(*Click, ctx);
  const gx::Color fill = HoverWash(p.fill, ink, t);
  const int height = ctx.dp(Height == 0 ? kButtonHeightDp : Height);
  const float textSize = TextSize == 0 ? kButtonTextSp : TextSize;
  const gx::TextTheme fallback{};
  const gx::TextTheme& theme = Theme != nullptr ? *Theme : fallback;

  gx::Context outer = ctx;
  // Equal minimum and maximum fix the height, cut to what the parent allows.
  outer.cs.min.y = outer.cs.max.y = std::min(height, ctx.cs.max.y);
  if (Full) outer.cs.min.x = outer.cs.max.x;
  return Click->layout(outer, [&](gx::Context& c) -> gx::Dims {
    const int side = c.dp(kButtonSideDp);
    // Both side margins are taken off first: 100 px with margins of 14 leave 72 for the row, and
    // never less than 0.
    gx::Context rowCtx = c.withConstraints({{0, 0}, {std::max(0, c.cs.max.x - 2 * side), c.cs.max.y}});
    gx::Measured row = gx::measure(rowCtx, [&](gx::Context& rc) {
      auto icon = [&](gx::Context& ic) { return uiicon::Draw(ic, Icon, p.text, kButtonIconDp); };
      auto gap = [](gx::Context& gc) { return gx::spacer(gc, kButtonIconGapDp, 0); };
      auto label = [&](gx::Context& lc) {
        return gx::Label{.font = theme.font(gx::Weight::SemiBold), .sizeSp = textSize, .color = p.text, .maxLines = 1}
            .layout(lc, Text);
      };
      if (Icon == uiicon::None) return gx::Flex{.alignment = gx::Alignment::Middle}.layout(rc, {gx::Rigid(label)});
      return gx::Flex{.alignment = gx::Alignment::Middle}.layout(rc, {gx::Rigid(icon), gx::Rigid(gap), gx::Rigid(label)});
    });
    // The minimum width set by Full widens the box here; the row keeps its own width and is
    // centred below.
    gx::Point size = c.cs.constrain({row.dims.w + 2 * side, height});
    const gx::RectF box = gx::RectF::ofSize(float(size.x), float(size.y));
    const gx::Corners radius = gx::Corners::all(float(c.dp(kButtonRadiusDp)));
    c.ops.fillRoundRect(box, radius, fill);
    c.ops.strokeRoundRect(box, radius, float(c.dp(1)), p.border);
    {
      auto at = c.ops.pushOffset({float((size.x - row.dims.w) / 2), float((size.y - row.dims.h) / 2)});
      c.ops.call(row.call);
    }
    return {size.x, size.y, 0};
  });
}

}  // namespace uikit
