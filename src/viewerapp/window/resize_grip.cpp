// The resize grip in the window's bottom-right corner: the toolkit window has no system border,
// so dragging this square asks the event loop for a new window size.
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

void deskWindow::handleGrip(gx::Context& ctx) {
  for (const gx::PointerEvent& e : ctx.pointerEvents(gripTag.get())) {
    switch (e.kind) {
      case gx::PointerKind::Press:
        gripActive = true;
        gripAnchor = e.pos;
        break;
      case gx::PointerKind::Release:
      case gx::PointerKind::Cancel:
        gripActive = false;
        break;
      case gx::PointerKind::Drag: {
        if (!gripActive || metric.pxPerDp <= 0) break;
        // The grip moves with the corner: each drag asks for the current size plus the pointer's
        // remaining distance from the pressed point. The floor includes the UI scale.
        const int width = std::max(winPx.x + int(e.pos.x - gripAnchor.x), ctx.dp(kMinWidthDp));
        const int height = std::max(winPx.y + int(e.pos.y - gripAnchor.y), ctx.dp(kMinHeightDp));
        resizeW = float(width) / metric.pxPerDp;
        resizeH = float(height) / metric.pxPerDp;
        wantResize = true;
        break;
      }
      default:
        break;
    }
  }
}

gx::Dims deskWindow::resizeGrip(gx::Context& ctx) {
  const int side = ctx.dp(kGripDp);
  const float s = float(side);
  const gx::RectF square = gx::RectF::ofSize(s, s);
  auto clip = ctx.ops.pushClip(square);
  ctx.ops.hitArea(square, gripTag.get(), {.cursor = gx::Cursor::ResizeCorner});
  const gx::Color ink = paletteColor(Role::MutedText);
  const float stroke = ctx.metric.dpf(1);
  ctx.ops.line({0.95f * s, 0.35f * s}, {0.35f * s, 0.95f * s}, stroke, ink);
  ctx.ops.line({0.95f * s, 0.65f * s}, {0.65f * s, 0.95f * s}, stroke, ink);
  return {side, side, 0};
}

}  // namespace viewerapp
