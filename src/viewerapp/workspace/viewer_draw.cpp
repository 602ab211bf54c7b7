/*
 * Draws a rounded fill and a small translated tag on top of one, and finds a widget's natural
 * width without showing it.
 */
#include "viewerapp/workspace/viewer_draw.h"

#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"

namespace viewerapp {

void roundedFill(gx::Context& ctx, gx::Point sizePx, gx::Color color, float radiusDp) {
  ctx.ops.fillRoundRect(gx::RectF::ofSize(float(sizePx.x), float(sizePx.y)),
                        gx::Corners::all(ctx.metric.dpf(radiusDp)), color);
}

gx::Dims tag(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text, gx::Color ink, gx::Color fill) {
  gx::Measured label = gx::measure(ctx, [&](gx::Context& c) {
    return gx::Inset::symmetric(4, 9).layout(c, [&](gx::Context& cc) {
      return gx::Label{.font = theme.font(), .sizeSp = 12.5f, .color = ink}.layout(cc, uitext::T(text));
    });
  });
  // The label has only been recorded so far: the fill takes its size from it, yet must be drawn
  // first to lie under the text.
  roundedFill(ctx, label.dims.size(), fill, 8);
  ctx.ops.call(label.call);
  return label.dims;
}

int widthOf(gx::Context& ctx, gx::Widget widget) {
  gx::Context probe = ctx;
  probe.cs.min = {0, 0};
  probe.cs.max.x = kWidthProbePx;
  // The widget draws into a recording that is never called, so the probe adds nothing to the
  // picture.
  gx::Recording dropped = ctx.ops.record();
  const gx::Dims d = widget(probe);
  dropped.stop();
  return d.w;
}

}  // namespace viewerapp
