// wingeom::Rect and Point: integer rectangles and points in global screen points, with the
// origin at the top-left corner of the main display and y growing downwards.
//
// A rectangle has a minimum corner (included) and a maximum corner (excluded); one whose width
// or height is not above 0 is empty. Widths and heights are worked out in 64 bits, so no
// rectangle of 32-bit corners overflows.
#pragma once

#include <cstdint>

namespace wingeom {

struct Point {
  int32_t x = 0;
  int32_t y = 0;

  bool operator==(const Point&) const = default;
};

struct Rect {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;

  // The rectangle between two corners given in any order.
  static Rect fromCorners(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // The rectangle at (x, y) of that size; coordinates beyond 32 bits are held at the limit.
  static Rect ofSize(int64_t x, int64_t y, int64_t width, int64_t height);

  int64_t width() const { return int64_t{maxX} - minX; }
  int64_t height() const { return int64_t{maxY} - minY; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  // Minimum included, maximum excluded.
  bool contains(Point p) const { return p.x >= minX && p.x < maxX && p.y >= minY && p.y < maxY; }
  // Every edge lies inside `outer` or on its edges.
  bool within(const Rect& outer) const {
    return minX >= outer.minX && minY >= outer.minY && maxX <= outer.maxX && maxY <= outer.maxY;
  }

  bool operator==(const Rect&) const = default;
};

// Holds a 64-bit value at the 32-bit limits.
int32_t clampTo32(int64_t value);

}  // namespace wingeom
