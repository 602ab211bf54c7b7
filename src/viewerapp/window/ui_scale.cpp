/*
 * Picks the interface scale of a frame: the stored preference, or, when that is automatic, a table
 * step chosen by the longer side in dp.
 */
#include <algorithm>

#include "viewerapp/window/ui.h"

namespace viewerapp {

double autoUIScale(gx::Point maxPx, float pxPerDp) {
  // The negated test also turns away NaN. As an example of the steps, 3840 px at 2 px per dp is
  // 1920 dp, which selects kUIScaleTable[1].
  if (!(pxPerDp > 0)) return 1;
  const float longerDp = float(std::max(maxPx.x, maxPx.y)) / pxPerDp;
  if (longerDp >= 3000) return kUIScaleTable[3];
  if (longerDp >= 2300) return kUIScaleTable[2];
  if (longerDp >= 1800) return kUIScaleTable[1];
  return kUIScaleTable[0];
}

double effectiveUIScale(const gx::Context& ctx, PrefsStore& prefs) {
  if (!prefs.uiScaleAuto()) return prefs.currentUIScale();
  return autoUIScale(ctx.cs.max, ctx.metric.pxPerDp);
}

}  // namespace viewerapp
