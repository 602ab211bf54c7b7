/*
 * Paints the dot and the brand mark at the current origin and reports the square each takes, the
 * ring being laid over the finished mark without adding to that size.
 */
#include "viewerapp/kit/viewer_marks.h"

#include "brand/mark.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp {

gx::Dims statusDotViewer(gx::Context& ctx, gx::Color color, float diameterDp) {
  const int side = ctx.dp(diameterDp);
  // A diameter that comes to zero pixels draws nothing and takes no room.
  if (side <= 0) return {};
  ctx.ops.fillEllipse(gx::RectF::ofSize(float(side), float(side)), color);
  return {side, side, 0};
}

gx::Dims zvnViewerMark(gx::Context& ctx, float sizeDp) {
  return brand::Mark(ctx, paletteColor(Role::Accent), toGx(kBrandYellow), sizeDp);
}

gx::Dims zvnViewerMarkRinged(gx::Context& ctx, float sizeDp, gx::Color ring) {
  const gx::Dims mark = zvnViewerMark(ctx, sizeDp);
  const float out = ctx.metric.dpf(2);
  const gx::RectF box(-out, -out, float(mark.w) + out, float(mark.h) + out);
  ctx.ops.strokeRoundRect(box, gx::Corners::all(ctx.metric.dpf(sizeDp / 4 + 2)), ctx.metric.dpf(2), ring);
  return mark;
}

}  // namespace viewerapp
