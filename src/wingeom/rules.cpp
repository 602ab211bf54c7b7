/*
 * Judges whether a frame can be reached on the given screens and, in Place, falls back to a
 * centred rectangle when it cannot.
 */
#include "wingeom/rules.h"

#include <algorithm>

namespace wingeom {

bool Usable(const Rect& frame, std::span<const Rect> screens) {
  if (frame.empty() || screens.empty()) return false;
  // A frame smaller than the strip is tested at its own size: one of 100 by 30 must lie on a
  // screen completely. A strip that straddles two adjoining screens fails, since a single screen
  // has to hold it.
  const Rect strip{frame.minX, frame.minY, clampTo32(frame.minX + std::min(frame.width(), kGrabStripWidth)),
                   clampTo32(frame.minY + std::min(frame.height(), kGrabStripHeight))};
  return std::any_of(screens.begin(), screens.end(), [&](const Rect& screen) { return strip.within(screen); });
}

Rect Centred80(const Rect& screen) {
  // A 1920 by 1080 screen at the origin gives 1536 by 864 at (192, 108). A side of 1 point comes
  // to 0 in the integer division.
  const int64_t width = screen.width() * 4 / 5;
  const int64_t height = screen.height() * 4 / 5;
  if (width <= 0 || height <= 0) return Rect{};
  return Rect::ofSize(screen.minX + (screen.width() - width) / 2, screen.minY + (screen.height() - height) / 2,
                      width, height);
}

std::optional<Rect> Place(const Geometry& record, int focused, std::span<const Rect> screens) {
  if (screens.empty()) return std::nullopt;
  if (record.Placed() && Usable(record.Frame(), screens)) return record.Frame();
  if (focused < 0 || static_cast<size_t>(focused) >= screens.size()) focused = 0;
  const Rect centred = Centred80(screens[static_cast<size_t>(focused)]);
  if (centred.empty()) return std::nullopt;
  return centred;
}

int ScreenAt(Point point, std::span<const Rect> screens) {
  for (size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].contains(point)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace wingeom
