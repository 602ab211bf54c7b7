/*
 * Draws padded, rounded backgrounds behind content whose size is not known beforehand. The content
 * is first laid out into a recording, which yields its size; the fill is painted from that size,
 * and the recording is then replayed over it. Fill sizes are already pixels, while radii come in
 * dp and go through the context's metric.
 */
#include "viewerapp/kit/viewer_draw.h"

#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"

namespace viewerapp {

void roundedFill(gx::Context& ctx, gx::Point sizePx, gx::Color color, float radiusDp) {
  ctx.ops.fillRoundRect(gx::RectF::ofSize(float(sizePx.x), float(sizePx.y)),
                        gx::Corners::all(ctx.metric.dpf(radiusDp)), color);
}

gx::Dims zvnViewerPanel(gx::Context& ctx, gx::Color color, float radiusDp, gx::Widget widget, float insetDp) {
  gx::Measured inner = gx::measure(ctx, [&](gx::Context& c) { return gx::Inset::uniform(insetDp).layout(c, widget); });
  // With nothing to paint behind it, the content is replayed unclipped as well.
  if (color.a == 0) {
    ctx.ops.call(inner.call);
    return inner.dims;
  }
  // The toolkit clips to rectangles: the fill carries the rounded corners, the content is cut to
  // the panel's rectangle.
  roundedFill(ctx, inner.dims.size(), color, radiusDp);
  auto clip = ctx.ops.pushClip(gx::RectF::ofSize(float(inner.dims.w), float(inner.dims.h)));
  ctx.ops.call(inner.call);
  return inner.dims;
}

gx::Dims tag(gx::Context& ctx, const gx::TextTheme& theme, std::string_view text, gx::Color ink, gx::Color fill) {
  gx::Measured label = gx::measure(ctx, [&](gx::Context& c) {
    return gx::Inset::symmetric(4, 9).layout(c, [&](gx::Context& cc) {
      return gx::Label{.font = theme.font(), .sizeSp = 12.5f, .color = ink}.layout(cc, uitext::T(text));
    });
  });
  roundedFill(ctx, label.dims.size(), fill, 8);
  ctx.ops.call(label.call);
  return label.dims;
}

int widthOf(gx::Context& ctx, gx::Widget widget) {
  gx::Context probe = ctx;
  probe.cs.min = {0, 0};
  probe.cs.max.x = kWidthProbePx;
  // What the widget draws lands in this recording, which is never replayed, so measuring leaves
  // nothing on screen.
  gx::Recording dropped = ctx.ops.record();
  const gx::Dims d = widget(probe);
  dropped.stop();
  return d.w;
}

}  // namespace viewerapp
