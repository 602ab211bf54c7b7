/*
 * Converts frames and points between bottom-left and top-left coordinates by mirroring y at the
 * primary screen's top edge, and rounds doubles to 32-bit integers.
 */
#include "platform/screen_coords.h"

#include <cmath>
#include <limits>

namespace platform {

double primaryTop(std::span<const FrameRect> screens) {
  if (screens.empty()) return 0;
  return screens.front().y + screens.front().height;
}

FrameRect topLeftFrame(const FrameRect& bottomLeft, double top) {
  // With top 1080, y 100 and height 200 give 1080 - 300 = 780; converting back gives 1080 - 980 =
  // 100.
  return FrameRect{bottomLeft.x, top - (bottomLeft.y + bottomLeft.height), bottomLeft.width, bottomLeft.height};
}

FrameRect bottomLeftFrame(const FrameRect& topLeft, double top) {
  return FrameRect{topLeft.x, top - (topLeft.y + topLeft.height), topLeft.width, topLeft.height};
}

PointD topLeftPoint(const PointD& bottomLeft, double top) { return PointD{bottomLeft.x, top - bottomLeft.y}; }

PointD bottomLeftPoint(const PointD& topLeft, double top) { return PointD{topLeft.x, top - topLeft.y}; }

int32_t roundToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  // Limits are tested before the cast, which is undefined for values out of range; infinities end
  // here too.
  if (rounded <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (rounded >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

}  // namespace platform
