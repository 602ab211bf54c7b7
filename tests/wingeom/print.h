// Readable failure output for wingeom values.
#pragma once

#include <ostream>

#include "wingeom/geometry.h"
#include "wingeom/rect.h"

namespace wingeom {
// Stream operators in the namespace of the values, where GoogleTest finds them by
// argument-dependent lookup and prints fields instead of raw bytes.
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.minX << "," << r.minY << ")-(" << r.maxX << "," << r.maxY << ")";
}
inline std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << "," << p.y << ")"; }
// The quotes make an empty mode visible.
inline std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << "{w " << g.W << " h " << g.H << " x " << g.X << " y " << g.Y << " pw " << g.PW << " ph " << g.PH
             << " mode '" << g.Mode << "'}";
}
}  // namespace wingeom
