/*
 * Paints a panel behind content whose size is not known beforehand. Layout records the content
 * first, takes the card's size from it, then paints shadow, border and background and plays the
 * content back on top. The shadow layers lie partly outside the returned size, so they take no
 * room in the parent's layout.
 */
#include "uikit/card.h"

#include <algorithm>

namespace uikit {

ShadowLayer shadowLayer(int layer, int w, int h, int r, int s) {
  int e = 0, d = 0;
  uint8_t a = 0;
  switch (layer) {
    case 1: e = 0; d = std::max(1, s / 3); a = 28; break;
    case 2: e = s / 2; d = s; a = 16; break;
    default: e = s; d = 2 * s; a = 8; break;
  }
  // For s = 3, layer 2 covers (-1, 2) to (w + 1, h + 4) and layer 3 (-3, 3) to (w + 3, h + 9):
  // wider, lower and fainter.
  return {gx::RectF(float(-e), float(d - e), float(w + e), float(h + e + d)), float(r + e / 2), a};
}

float AutoElevation(float radiusDp, gx::Color fill) { return radiusDp >= 14 && fill.a == 255 ? 3.0f : 0.0f; }

gx::Dims Card::Layout(gx::Context& ctx, gx::Widget content) const {
  gx::Measured body = gx::measure(ctx, [&](gx::Context& c) {
    gx::Context inner = c;
    if (Stretch) inner.cs.min.x = inner.cs.max.x;
    return gx::Inset::uniform(Inset).layout(inner, content);
  });
  const int w = body.dims.w, h = body.dims.h;
  const float r = float(ctx.dp(Radius));
  const float top = FlatTop ? 0 : r, bottom = FlatBottom ? 0 : r;
  const gx::Corners outer{top, top, bottom, bottom};

  if (Shadow > 0 && !FlatTop && !FlatBottom) {
    const int s = ctx.dp(Shadow);
    for (int layer = 1; layer <= 3; ++layer) {
      ShadowLayer l = shadowLayer(layer, w, h, int(r), s);
      ctx.ops.fillRoundRect(l.rect, gx::Corners::all(l.radius), gx::Color{0, 0, 0, l.alpha});
    }
  }
  const gx::RectF box = gx::RectF::ofSize(float(w), float(h));
  if (Border.a == 0) {
    ctx.ops.fillRoundRect(box, outer, Bg);
  } else {
    const float bw = float(BorderWidth > 0 ? ctx.dp(BorderWidth) : ctx.dp(1));
    ctx.ops.fillRoundRect(box, outer, Border);
    // The background is laid over a full box of the border colour, and what stays uncovered is the
    // border.
    float x0 = bw, x1 = float(w) - bw, y0 = FlatTop ? 0 : bw, y1 = float(h) - bw;
    // A card narrower than two borders would give a reversed box: w = 1 and bw = 1 give x0 = 1 and
    // x1 = 0.
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    auto shrink = [bw](float radius) { return std::max(0.0f, radius - bw); };
    ctx.ops.fillRoundRect(gx::RectF(x0, y0, x1, y1), {shrink(top), shrink(top), shrink(bottom), shrink(bottom)}, Bg);
  }
  ctx.ops.call(body.call);
  return {w, h, body.dims.baseline};
}

}  // namespace uikit
