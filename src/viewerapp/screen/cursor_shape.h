// The host's pointer shape, drawn by the viewer in place of the hidden system pointer while it
// has control: the CSS cursor name the host reports, mapped to one of nine shapes, and each
// shape as toolkit-neutral primitives (filled rectangles and outlined polygons in stage pixels)
// that the session view paints. Pure functions, any thread.
#pragma once

#include <string_view>
#include <vector>

#include "viewerapp/screen/picture_geometry.h"

namespace viewerapp {

enum class cursorKind {
  arrow = 0,
  textBeam = 1,
  hand = 2,
  crosshair = 3,
  fourWay = 4,          // two double arrows, at 0° and 90°
  horizontalArrow = 5,  // double arrow at 0°
  verticalArrow = 6,    // at 90°
  risingArrow = 7,      // at −45°: up to the right
  fallingArrow = 8,     // at 45°: down to the right
};

cursorKind cursorShape(std::string_view name);

struct point {
  float x = 0, y = 0;
  bool operator==(const point&) const = default;
};

struct cursorRect {
  pixelRect rect;
  rgba colour;
};

// A closed polygon stroked strokeWidth pixels wide in outline, then filled over it in fill.
struct cursorPolygon {
  std::vector<point> points;
  rgba fill;
  rgba outline;
  float strokeWidth = 3;
};

// Paint in order: the rectangles (white ones first), then the polygons.
struct cursorDrawing {
  std::vector<cursorRect> rects;
  std::vector<cursorPolygon> polygons;
};

cursorDrawing drawPrecisionCursor(std::string_view name, float x, float y);
cursorPolygon drawDoubleArrow(rgba fill, rgba outline, float x, float y, double angleDegrees);

}  // namespace viewerapp
