/*
 * Builds rectangles with ordered corners from two points or from a position and size, holding
 * 64-bit input at the 32-bit limits.
 */
#include "wingeom/rect.h"

#include <algorithm>
#include <limits>

namespace wingeom {

int32_t clampTo32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

Rect Rect::fromCorners(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Rect Rect::ofSize(int64_t x, int64_t y, int64_t width, int64_t height) {
  // Clamped first, the sums cannot overflow.
  const int64_t left = clampTo32(x), top = clampTo32(y);
  // A negative size extends left or up, and fromCorners puts the edges in order: x 100 with width
  // -30 spans 70 to 100.
  return fromCorners(clampTo32(left), clampTo32(top), clampTo32(left + clampTo32(width)),
                     clampTo32(top + clampTo32(height)));
}

}  // namespace wingeom
