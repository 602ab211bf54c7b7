// The picture view's geometry as pure, toolkit-neutral code: fit and zoom, the scaled picture
// and its overflow, pan limits, the edge pan in full screen, and the scroll bars (their input,
// and where and in which colours to draw them). The drawing itself belongs to the session view,
// which calls these once per frame on the window task, in this order:
//
//   auto g = layoutPicture(ui, W, H, w, h);                // fit, scale, m, t, ox, oy; pans clamped
//   scrollbarEvents(ui, W, H, g, metrics, barEvents);      // presses and drags on the bars
//   bool again = edgePan(ui, W, H, g);                     // ask for another frame when true
//   auto [K, L] = pictureOrigin(W, H, g, ui);              // where the picture's corner goes
//   ... paint scaled by g.scale at (K, L); drawScrollbars(ui, W, H, g, metrics) ...
//
// All lengths are stage pixels.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "viewerapp/screen/input_events.h"
#include "viewerapp/screen/screen_ui.h"

namespace viewerapp {

struct pictureGeometry {
  double fit = 1;    // min(W / w, H / h); 1 when that is not above 0 or infinite
  double scale = 1;  // fit in fit mode, else the zoom scale
  int64_t m = 0;     // scaled picture width, truncated
  int64_t t = 0;     // scaled picture height, truncated
  double ox = 0;     // half the overflow: the pan bounds are −ox..ox and −oy..oy
  double oy = 0;
};

pictureGeometry computeGeometry(int64_t W, int64_t H, int64_t w, int64_t h, bool zoomFit, double zoomScale);

// computeGeometry for this frame; stores lastFitScale and clamps both pans to their bounds.
pictureGeometry layoutPicture(screenUI& ui, int64_t W, int64_t H, int64_t w, int64_t h);

// The picture's top-left corner (K, L): the centred position plus the truncated pans.
std::pair<int64_t, int64_t> pictureOrigin(int64_t W, int64_t H, const pictureGeometry& g, const screenUI& ui);

// Full screen only, with overflow and the pointer over the stage: a pointer within 48 pixels of
// an edge pans towards it by up to 20 pixels per frame, the more the nearer. True when the pan
// moved, so the caller asks for another frame.
inline constexpr double kEdgePanZone = 48;
inline constexpr double kEdgePanStep = 20;
bool edgePan(screenUI& ui, int64_t W, int64_t H, const pictureGeometry& g);

// [SECTION] Scroll bars.

// Sizes in pixels for the display's density: 11 dp thick, thumbs at least 30 dp, inset 2 dp.
struct scrollbarMetrics {
  int64_t thickness = 11;
  int64_t minThumb = 30;
  int64_t inset = 2;
};
scrollbarMetrics scrollbarMetricsFor(float pixelsPerDp);

struct thumb {
  int64_t length = 0;
  int64_t position = 0;
};
thumb scrollbarThumb(int64_t track, int64_t view, int64_t content, int64_t minimum, double pan);
double scrollbarPan(int64_t track, int64_t view, int64_t content, int64_t minimum, double position);
double scrollbarDrag(int64_t track, int64_t view, int64_t content, int64_t minimum, double startPan, double delta);

// The vertical bar exists only while oy > 0, the horizontal one while ox > 0, and neither unless
// 0 < thickness < W and thickness < H. Each bar's strip is an input area of its own (drawn
// vertical first), so where both overlap (the bottom-right corner) the horizontal bar takes the
// pointer.
enum class scrollbar { none, vertical, horizontal };

struct scrollbarEvent {
  scrollbar bar = scrollbar::none;
  pointerKind kind = pointerKind::press;  // press, drag, release and cancel act
  float x = 0;
  float y = 0;
};
void scrollbarEvents(screenUI& ui, int64_t W, int64_t H, const pictureGeometry& g, const scrollbarMetrics& metrics,
                     std::span<const scrollbarEvent> events);

struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const rgba&) const = default;
};
struct pixelRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const pixelRect&) const = default;
};
struct scrollbarPaint {
  scrollbar bar = scrollbar::none;
  pixelRect track;
  rgba trackColour;
  pixelRect thumb;
  rgba thumbColour;
};
// The bars to draw this frame, vertical first.
std::vector<scrollbarPaint> drawScrollbars(const screenUI& ui, int64_t W, int64_t H, const pictureGeometry& g,
                                           const scrollbarMetrics& metrics);

}  // namespace viewerapp
