#include "brand/mark.h"

#include <initializer_list>

namespace brand {

gx::Dims Mark(gx::Context& ctx, gx::Color background, gx::Color accent, float sizeDp) {
  const int side = ctx.dp(sizeDp);
  if (side <= 0) return {};
  const float s = float(side);
  const float r = ctx.metric.dpf(sizeDp * 0.25f);
  auto at = [s](float x, float y) { return gx::PointF(x * s, y * s); };

  // The strokes keep well away from the rounded corners, so a rectangular clip gives the same
  // picture as a clip to the rounded square.
  auto clip = ctx.ops.pushClip(gx::RectF::ofSize(s, s));
  ctx.ops.fillRoundRect(gx::RectF::ofSize(s, s), gx::Corners::all(r), background);

  gx::Path screen;
  screen.moveTo(at(0.30f, 0.27f)).lineTo(at(0.78f, 0.27f)).lineTo(at(0.78f, 0.65f)).lineTo(at(0.30f, 0.65f)).close();
  ctx.ops.strokePath(screen, kMarkScreenStroke * s, gx::kWhite);

  const float line = kMarkLineStroke * s;
  ctx.ops.line(at(0.54f, 0.65f), at(0.54f, 0.76f), line, gx::kWhite);  // the stand
  ctx.ops.line(at(0.40f, 0.77f), at(0.68f, 0.77f), line, gx::kWhite);  // the base
  for (auto [x, y] : {std::pair{0.12f, 0.34f}, std::pair{0.10f, 0.47f}, std::pair{0.15f, 0.60f}}) {
    ctx.ops.line(at(x, y), at(0.27f, y), line, accent);  // motion lines
  }
  return {side, side, 0};
}

}  // namespace brand
