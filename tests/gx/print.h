// Readable failure output for gx values.
#pragma once

#include <ostream>

#include "gx/context.h"
#include "gx/geom.h"
#include "gx/image.h"

namespace gx {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in gx,
// beside the types they print.
inline void PrintTo(const PointF& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
// Prints the two corners, min then max, not a position and size.
inline void PrintTo(const RectF& r, std::ostream* os) {
  *os << "[" << r.min.x << ", " << r.min.y << " – " << r.max.x << ", " << r.max.y << "]";
}
// Size comes first, then the corner: {8, 4, 10, 6} prints as 10×6 at 8, 4.
inline void PrintTo(const PixelRect& r, std::ostream* os) { *os << r.w << "×" << r.h << " at " << r.x << ", " << r.y; }
inline void PrintTo(const Dims& d, std::ostream* os) { *os << d.w << "×" << d.h << " baseline " << d.baseline; }
inline void PrintTo(const Context::ShownRows& r, std::ostream* os) { *os << "rows " << r.top << ".." << r.bottom; }
}  // namespace gx
