// capture: the local display geometry that window placement and the multi-monitor flag use.
// Rectangles are in global desktop points with the origin at the top-left corner of the main
// display; the empty rectangle (all zero) stands for "no display". Nothing is cached: each call
// asks the display source afresh, from any thread.
//
// The source is process-wide: the window layer installs the toolkit-backed one at start-up
// (setDisplaySource); until then there are no displays. On this platform the native helpers
// qvr_disp_count and qvr_disp_bounds read that source instead of the macOS display services.
// The screen-grab and stream-capture helpers of the macOS build are not part of this build: the
// viewer never calls them and their system frameworks do not exist here.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/displays.h"

namespace capture {

struct Rect {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;

  int32_t width() const { return maxX - minX; }
  int32_t height() const { return maxY - minY; }
  bool empty() const { return minX >= maxX || minY >= maxY; }
  // The smallest rectangle holding both; an empty rectangle adds nothing.
  Rect unite(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};

// Installs the display source (null: no displays). Thread-safe.
void setDisplaySource(std::shared_ptr<const platform::Displays> source);

// The count of the active displays; 0 when it cannot be read.
int qvr_disp_count();
// Display index's origin and size (an index below 0 or not below the count means 0; at most
// 32 displays are read). 1 when width and height are both above 0, else 0; a failed read or an
// empty list gives 0.
int qvr_disp_bounds(int index, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

int DisplayCount();
// Index −1 gives the union of all displays; any other index that display (out of range: 0).
Rect Bounds(int index);

Rect desktopBounds(int index);
Rect virtualBounds();
Rect displayBounds(int index);

}  // namespace capture
