// Coordinates of the window stand-ins. The platform side speaks like macOS: origin at the
// bottom-left corner of the primary screen, y growing upwards. The rest of the viewer speaks
// global top-left coordinates: origin at the top-left corner of the primary screen, y growing
// downwards. The conversions here are the only place where the two meet.
//
// The primary top is the top edge of the primary screen (the first of the screen list) in
// bottom-left coordinates: its frame's y plus its height, 0 when there are no screens.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// A rectangle (origin and size) or a point, in whichever of the two spaces the name says.
struct FrameRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FrameRect&) const = default;
};
struct PointD {
  double x = 0, y = 0;
  bool operator==(const PointD&) const = default;
};

double primaryTop(std::span<const FrameRect> screensBottomLeft);

// A frame at bottom-left origin (x, y) and size (w, h) has its top-left corner at
// (x, primaryTop - (y + h)). The conversion is its own inverse.
FrameRect topLeftFrame(const FrameRect& bottomLeft, double primaryTop);
FrameRect bottomLeftFrame(const FrameRect& topLeft, double primaryTop);
// A point (x, y) is at (x, primaryTop - y), both ways.
PointD topLeftPoint(const PointD& bottomLeft, double primaryTop);
PointD bottomLeftPoint(const PointD& topLeft, double primaryTop);

// Rounds to the nearest integer, halves away from zero, held within 32 bits.
int32_t roundToInt32(double value);

}  // namespace platform
