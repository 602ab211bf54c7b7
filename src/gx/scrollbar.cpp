/*
 * Turns a list's scroll position into an indicator on a track, and pointer input on that track
 * back into scrolling. Each layout handles the events first, using the tags and the drag ratio
 * left by an earlier layout, then lays out the list and draws the bar from the position that
 * results. The ratio stored at the end is what the next drag is scaled by.
 */
#include "gx/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "gx/context.h"

namespace gx {

IndicatorSpan indicatorSpan(const ListPosition& position, float trackLength, float minLength) {
  if (trackLength <= 0) return {};
  // The length is an estimate and may fall below the viewport; taking the larger keeps the
  // scrollable distance from going negative.
  const float length = float(std::max(position.length, position.viewport));
  if (length <= 0) return {0, trackLength};
  const float visible = std::clamp(float(position.viewport) / length, 0.0f, 1.0f);
  // With a viewport of 100, a length of 1000, a track of 200 and a minimum of 38, the share gives
  // 20, raised to 38. That leaves room for 162, so a scroll of 450 out of 900 starts the indicator
  // at 81.
  float indicator = std::clamp(std::max(visible * trackLength, minLength), 0.0f, trackLength);
  float room = trackLength - indicator;
  float scrollable = length - float(position.viewport);
  float fraction = scrollable > 0 ? std::clamp(float(position.scrolled) / scrollable, 0.0f, 1.0f) : 0.0f;
  if (position.atEnd && !position.atStart) fraction = 1.0f;  // estimates must not leave a gap at the end
  return {room * fraction, indicator};
}

Dims ScrollList::layout(Context& ctx, int count, ElementWidget element, const ScrollbarStyle& style) {
  const bool vertical = list.axis == Axis::Vertical;
  // Input of the previous frame's bar, before the list lays out with any scroll it causes.
  for (const PointerEvent& e : ctx.pointerEvents(&indicator_)) {
    // Window coordinates, because the bar itself moves while it is dragged.
    float along = vertical ? e.windowPos.y : e.windowPos.x;
    if (e.kind == PointerKind::Press && e.button == kButtonPrimary) {
      dragging_ = true;
      lastPointer_ = along;
    } else if (e.kind == PointerKind::Drag && dragging_) {
      list.scrollBy(int(std::lround((along - lastPointer_) * contentPerTrackPixel_)));
      lastPointer_ = along;
    } else if (e.kind == PointerKind::Release || e.kind == PointerKind::Cancel) {
      dragging_ = false;
    }
  }
  for (const PointerEvent& e : ctx.pointerEvents(&track_)) {
    if (e.kind != PointerKind::Press || e.button != kButtonPrimary) continue;
    float along = vertical ? e.pos.y : e.pos.x;
    // The list has not been laid out yet in this call, so this span comes from the position as it
    // stands, including any drag handled above. A viewport smaller than the padding gives a
    // negative track and an empty span.
    IndicatorSpan span = indicatorSpan(list.position, float(list.position.viewport) - 2 * ctx.metric.dpf(style.padAlongDp),
                                       ctx.metric.dpf(style.minLengthDp));
    float at = along - ctx.metric.dpf(style.padAlongDp);
    int page = std::max(1, list.position.viewport);
    if (at < span.start) list.scrollBy(-page);
    else if (at > span.start + span.length) list.scrollBy(page);
  }

  Dims d = list.layout(ctx, count, element);
  const ListPosition& p = list.position;
  if (p.atStart && p.atEnd) return d;

  const float padAlong = ctx.metric.dpf(style.padAlongDp), padAcross = ctx.metric.dpf(style.padAcrossDp);
  const float width = float(ctx.dp(style.widthDp));
  const float thickness = width + 2 * padAcross;
  const float viewport = float(vertical ? d.h : d.w);
  const float cross = float(vertical ? d.w : d.h);
  const float trackLength = std::max(0.0f, viewport - 2 * padAlong);
  IndicatorSpan span = indicatorSpan(p, trackLength, ctx.metric.dpf(style.minLengthDp));
  const float room = trackLength - span.length;
  const float scrollable = float(std::max(0, p.length - p.viewport));
  // Content pixels per pixel of indicator travel: 900 scrollable over 162 of room is about 5.56,
  // so a 10 pixel drag scrolls 56. Zero when the indicator fills the track, which also avoids
  // dividing by zero.
  contentPerTrackPixel_ = room > 0 ? scrollable / room : 0;

  auto along = [&](float a0, float a1, float c0, float c1) {
    return vertical ? RectF(c0, a0, c1, a1) : RectF(a0, c0, a1, c1);
  };
  RectF track = along(0, viewport, cross - thickness, cross);
  ctx.ops.fillRect(track, style.track);
  ctx.ops.hitArea(track, &track_);
  RectF bar = along(padAlong + span.start, padAlong + span.start + span.length, cross - padAcross - width, cross - padAcross);
  // A drag keeps the highlight even when the pointer has left the bar.
  bool hot = dragging_ || ctx.hovered(&indicator_);
  ctx.ops.fillRoundRect(bar, Corners::all(float(ctx.dp(style.radiusDp))), hot ? style.indicatorHovered : style.indicator);
  ctx.ops.hitArea(bar, &indicator_);
  return d;
}

}  // namespace gx
