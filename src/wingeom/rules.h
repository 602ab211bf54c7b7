// The pure placement rules: whether a remembered frame can be reached on the screens present
// now, and where a window goes when it cannot. Screens are rectangles in global screen points,
// in the system's display order. No state; any thread.
#pragma once

#include <optional>
#include <span>

#include "wingeom/geometry.h"
#include "wingeom/rect.h"

namespace wingeom {

// The grab strip: the top-left part of a frame that must stay on a screen (points).
inline constexpr int64_t kGrabStripWidth = 160;
inline constexpr int64_t kGrabStripHeight = 48;

// The frame's grab strip lies wholly inside one screen. An empty frame, or no screens: false.
bool Usable(const Rect& frame, std::span<const Rect> screens);

// The rectangle of 80 % of the screen's width and height centred on it; empty when either
// side comes to 0.
Rect Centred80(const Rect& screen);

// Where a window with this record goes: its remembered frame when that is usable, else the
// centred 80 % of the focused screen (the first screen when `focused` is out of range).
// Nothing when there are no screens or the centred rectangle is empty.
std::optional<Rect> Place(const Geometry& record, int focused, std::span<const Rect> screens);

// The index of the first screen that holds the point, or -1.
int ScreenAt(Point point, std::span<const Rect> screens);

}  // namespace wingeom
