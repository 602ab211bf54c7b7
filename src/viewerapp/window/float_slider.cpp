/*
 * Applies the pointer events of the slider's tag to its value, then draws from the result, so a
 * drag shows in the same frame. The hit area registered last carries that tag for later events.
 */
#include "viewerapp/window/float_slider.h"

#include <algorithm>

#include "gx/context.h"

namespace viewerapp {

gx::Dims layoutSlider(gx::Context& ctx, floatSlider& slider, int widthPx, gx::Color color) {
  const float radius = ctx.metric.dpf(kSliderThumbRadiusDp);
  const int height = ctx.dp(kSliderFingerDp);
  // The floor of 1 keeps valueAt from dividing by zero in a narrow slider. With width 112 and
  // radius 6 the travel is 100, so x = 56 gives 0.5.
  const float travel = std::max(1.0f, float(widthPx) - 2 * radius);
  auto valueAt = [&](float x) { return std::clamp((x - radius) / travel, 0.0f, 1.0f); };
  for (const gx::PointerEvent& e : ctx.pointerEvents(slider.tag())) {
    switch (e.kind) {
      case gx::PointerKind::Press:
        if (e.button != gx::kButtonPrimary) break;
        slider.dragging = true;
        [[fallthrough]];
      case gx::PointerKind::Drag:
        if (!slider.dragging) break;
        // Holding still or dragging past an end leaves the value equal and sets no mark.
        if (const float v = valueAt(e.pos.x); v != slider.value) {
          slider.value = v;
          slider.moved = true;
        }
        break;
      case gx::PointerKind::Release:
      case gx::PointerKind::Cancel:
        slider.dragging = false;
        break;
      default:
        break;
    }
  }
  // Covers a value the owner set out of range.
  slider.value = std::clamp(slider.value, 0.0f, 1.0f);

  const float mid = float(height) / 2;
  const float thumbX = radius + travel * slider.value;
  const float track = std::max(1.0f, ctx.metric.dpf(2));
  ctx.ops.fillRect({radius, mid - track / 2, thumbX, mid + track / 2}, color);
  ctx.ops.fillRect({thumbX, mid - track / 2, float(widthPx) - radius, mid + track / 2}, color.withAlpha(96));
  ctx.ops.fillEllipse({thumbX - radius, mid - radius, thumbX + radius, mid + radius}, color);
  ctx.ops.hitArea(gx::RectF::ofSize(float(widthPx), float(height)), slider.tag(), {.cursor = gx::Cursor::Pointer});
  return {widthPx, height, 0};
}

}  // namespace viewerapp
