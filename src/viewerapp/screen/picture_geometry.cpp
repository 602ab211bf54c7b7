/*
 * Places the picture on the stage and turns edge and scrollbar panning into the offsets kept in
 * screenUI. computeGeometry gives the scaled size and the pan range, half the overflow to either
 * side of centre; layoutPicture clamps the pans to it, and the edge, scrollbar and drawing code
 * work from the same geometry. Pan 0 is centred and a positive pan moves the picture right or
 * down, so a thumb at the start of its track stands for the largest pan.
 */
#include "viewerapp/screen/picture_geometry.h"

#include <algorithm>
#include <cmath>

namespace viewerapp {

namespace {

constexpr rgba kTrackColour{14, 20, 28, 140};
constexpr rgba kThumbColour{200, 212, 228, 204};
constexpr rgba kGrabbedThumbColour{255, 255, 255, 240};

// A bar must be thinner than both stage sides; a thickness of 0 turns the bars off.
bool barsFit(int64_t W, int64_t H, const scrollbarMetrics& metrics) {
  return metrics.thickness > 0 && metrics.thickness < W && metrics.thickness < H;
}

// The step grows evenly from 0 at the zone's inner border to kEdgePanStep at the stage edge. It is
// positive near the left or top edge, which brings the hidden left or top part into view.
double edgeStep(double pointer, double extent) {
  if (pointer < kEdgePanZone) return (1 - pointer / kEdgePanZone) * kEdgePanStep;
  if (pointer > extent - kEdgePanZone) return -(1 - (extent - pointer) / kEdgePanZone) * kEdgePanStep;
  return 0;
}

// One bar's input; track = view = the stage side along the bar, content = the picture's.
void barEvents(bool overflow, int64_t track, int64_t content, const scrollbarMetrics& metrics, scrollbar which,
               std::span<const scrollbarEvent> events, bool& grab, float& from, double& startPan, double& pan) {
  // A picture that no longer overflows ends the grab, so a later drag can't resume from an old
  // anchor.
  if (!overflow) {
    grab = false;
    return;
  }
  for (const scrollbarEvent& event : events) {
    if (event.bar != which) continue;
    const float c = which == scrollbar::vertical ? event.y : event.x;
    switch (event.kind) {
      case pointerKind::cancel:
      case pointerKind::release:
        grab = false;
        break;
      case pointerKind::press: {
        const thumb current = scrollbarThumb(track, track, content, metrics.minThumb, pan);
        // A press on the thumb leaves the pan alone; one beside it jumps there first.
        if (c < current.position || c > current.position + current.length) {
          // The thumb's centre comes under the pointer.
          pan = scrollbarPan(track, track, content, metrics.minThumb, c - current.length / 2.0);
        }
        grab = true;
        from = c;
        // Taken after any jump. Drags are measured from this anchor, not from the previous event,
        // so rounding does not add up.
        startPan = pan;
        break;
      }
      case pointerKind::drag:
        if (grab) pan = scrollbarDrag(track, track, content, metrics.minThumb, startPan, c - from);
        break;
      default:
        break;
    }
  }
}

}  // namespace

// A 2000 × 1000 picture on a 1000 × 600 stage has a fit of min(0.5, 0.6) = 0.5. At scale 1 it
// overflows by 1000 and 400, so ox is 500 and oy is 200.
pictureGeometry computeGeometry(int64_t W, int64_t H, int64_t w, int64_t h, bool zoomFit, double zoomScale) {
  pictureGeometry g;
  g.fit = std::min(static_cast<double>(W) / static_cast<double>(w), static_cast<double>(H) / static_cast<double>(h));
  // Written as a negation so that NaN (0 / 0) is caught too; neither NaN nor infinity may reach
  // the integer casts below.
  if (!(g.fit > 0) || std::isinf(g.fit)) g.fit = 1;
  g.scale = zoomFit ? g.fit : zoomScale;
  g.m = static_cast<int64_t>(static_cast<double>(w) * g.scale);
  g.t = static_cast<int64_t>(static_cast<double>(h) * g.scale);
  g.ox = std::max(0.0, static_cast<double>(g.m - W) * 0.5);
  g.oy = std::max(0.0, static_cast<double>(g.t - H) * 0.5);
  return g;
}

pictureGeometry layoutPicture(screenUI& ui, int64_t W, int64_t H, int64_t w, int64_t h) {
  const pictureGeometry g = computeGeometry(W, H, w, h, ui.zoomFit, ui.zoomScale);
  ui.lastFitScale = g.fit;
  // A smaller zoom or larger stage shrinks the range, so old pans are clamped at each layout. An
  // axis that fits has range 0 and is centred again.
  ui.panX = std::clamp(ui.panX, -g.ox, g.ox);
  ui.panY = std::clamp(ui.panY, -g.oy, g.oy);
  return g;
}

std::pair<int64_t, int64_t> pictureOrigin(int64_t W, int64_t H, const pictureGeometry& g, const screenUI& ui) {
  // With W = 1000 and m = 2000, panX 500 gives x = 0 (left edge showing) and panX -500 gives x =
  // -1000 (right edge showing).
  return {(W - g.m) / 2 + static_cast<int64_t>(ui.panX), (H - g.t) / 2 + static_cast<int64_t>(ui.panY)};
}

bool edgePan(screenUI& ui, int64_t W, int64_t H, const pictureGeometry& g) {
  if (!(g.ox > 0 || g.oy > 0) || !ui.ptrInView || !ui.isFullscreen) return false;
  const double stepX = edgeStep(ui.lastPtrX, static_cast<double>(W));
  const double stepY = edgeStep(ui.lastPtrY, static_cast<double>(H));
  ui.panX = std::clamp(ui.panX + stepX, -g.ox, g.ox);
  ui.panY = std::clamp(ui.panY + stepY, -g.oy, g.oy);
  // Tells whether the pointer is in an edge zone, not whether the pan changed: the clamp may have
  // held it at its limit.
  return stepX != 0 || stepY != 0;
}

scrollbarMetrics scrollbarMetricsFor(float pixelsPerDp) {
  const auto px = [&](double dp) { return static_cast<int64_t>(std::lround(dp * pixelsPerDp)); };
  // lround rounds halves away from zero: at 1.5 pixels per dp the 11 dp thickness is 16.5 and
  // becomes 17.
  return scrollbarMetrics{px(11), px(30), px(2)};
}

// With track and view 600, content 1000 and minimum 30, the length is 360 and 240 pixels stay
// free. Pan 200 puts the thumb at 0, pan 0 at 120 and pan -200 at 240. Content that fits gets a
// thumb as long as the track.
thumb scrollbarThumb(int64_t track, int64_t view, int64_t content, int64_t minimum, double pan) {
  if (view >= content || track < 1) return thumb{track, 0};
  int64_t length = track * view / content;
  // The track is applied last, so a minimum longer than the track can't push the thumb past its
  // end.
  length = std::min(std::max(length, minimum), track);
  const int64_t free = track - length;
  const double half = 0.5 * static_cast<double>(content - view);
  const double position = std::round((half - pan) * static_cast<double>(free) / static_cast<double>(content - view));
  return thumb{length, std::clamp(static_cast<int64_t>(position), int64_t{0}, free)};
}

// The inverse of scrollbarThumb: in its example, position 180 gives 200 - 180 * 400 / 240 = -100.
// The length does not depend on the pan, so 0 is passed to get it.
double scrollbarPan(int64_t track, int64_t view, int64_t content, int64_t minimum, double position) {
  if (view >= content || track < 1) return 0;
  const thumb current = scrollbarThumb(track, view, content, minimum, 0);
  const int64_t free = track - current.length;
  const double half = 0.5 * static_cast<double>(content - view);
  if (free <= 0) return half;
  return std::clamp(half - position * static_cast<double>(content - view) / static_cast<double>(free), -half, half);
}

double scrollbarDrag(int64_t track, int64_t view, int64_t content, int64_t minimum, double startPan, double delta) {
  if (view >= content || track < 1) return 0;
  const thumb current = scrollbarThumb(track, view, content, minimum, 0);
  const int64_t free = track - current.length;
  const double half = 0.5 * static_cast<double>(content - view);
  // A thumb that fills the track has no travel to divide by, so the drag keeps the starting pan.
  if (free <= 0) return std::clamp(startPan, -half, half);
  return std::clamp(startPan - delta * static_cast<double>(content - view) / static_cast<double>(free), -half, half);
}

void scrollbarEvents(screenUI& ui, int64_t W, int64_t H, const pictureGeometry& g, const scrollbarMetrics& metrics,
                     std::span<const scrollbarEvent> events) {
  const bool fit = barsFit(W, H, metrics);
  // Both bars get the whole event list, and barEvents picks out its own.
  barEvents(fit && g.oy > 0, H, g.t, metrics, scrollbar::vertical, events, ui.vbarGrab, ui.vbarFrom, ui.vbarPan,
            ui.panY);
  barEvents(fit && g.ox > 0, W, g.m, metrics, scrollbar::horizontal, events, ui.hbarGrab, ui.hbarFrom, ui.hbarPan,
            ui.panX);
}

std::vector<scrollbarPaint> drawScrollbars(const screenUI& ui, int64_t W, int64_t H, const pictureGeometry& g,
                                           const scrollbarMetrics& metrics) {
  std::vector<scrollbarPaint> bars;
  if (!barsFit(W, H, metrics)) return bars;
  const int64_t k = metrics.thickness, inset = metrics.inset;
  if (g.oy > 0) {
    const thumb th = scrollbarThumb(H, H, g.t, metrics.minThumb, ui.panY);
    // With W = 1000, thickness 11 and inset 2, the track spans x 989 to 1000 and the thumb 991 to
    // 998.
    bars.push_back(scrollbarPaint{scrollbar::vertical, {W - k, 0, W, H}, kTrackColour,
                                  {W - k + inset, th.position + inset, W - inset, th.position + th.length - inset},
                                  ui.vbarGrab ? kGrabbedThumbColour : kThumbColour});
  }
  if (g.ox > 0) {
    const thumb th = scrollbarThumb(W, W, g.m, metrics.minThumb, ui.panX);
    bars.push_back(scrollbarPaint{scrollbar::horizontal, {0, H - k, W, H}, kTrackColour,
                                  {th.position + inset, H - k + inset, th.position + th.length - inset, H - inset},
                                  ui.hbarGrab ? kGrabbedThumbColour : kThumbColour});
  }
  return bars;
}

}  // namespace viewerapp
