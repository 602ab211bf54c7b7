// List: a scrollable column (or row) that lays out only the elements it shows.
//
//   gx::List rows{.axis = gx::Axis::Vertical};   // kept in the widget's state
//   rows.layout(ctx, int(items.size()), [&](gx::Context& c, int i) { return row(c, items[i]); });
//
// The wheel over the list scrolls it (its area takes scroll events; rows on top of it do not
// stop them). The scroll position is `position`: the first visible element and how many pixels
// of it are scrolled out of view. With scrollToEnd the list stays at its end while it was there
// (a chat, a log). Elements get the cross-axis constraints of the list and an unbounded main
// axis; in a vertical list each is told which of its rows are shown (Context::shownRows), so that
// an element taller than the view can draw only those.
//
// Thread: the window's UI thread.
#pragma once

#include "gx/context.h"
#include "gx/widget.h"

namespace gx {

struct ListPosition {
  int first = 0;        // index of the first visible element
  int offset = 0;       // pixels of the first element scrolled out of view (>= 0)
  int count = 0;        // elements laid out in the last frame
  bool atStart = true;  // after the last layout
  bool atEnd = true;    // the last element's end is visible
  int length = 0;       // estimated length of all elements, pixels
  int viewport = 0;     // visible length, pixels
  int scrolled = 0;     // estimated distance from the start, pixels
};

struct List {
  Axis axis = Axis::Vertical;
  bool scrollToEnd = false;
  ListPosition position{};

  // Scrolls by `pixels` (positive: towards the end) at the next layout.
  void scrollBy(int pixels) { pendingScroll_ += pixels; }
  // Shows element `index` first at the next layout.
  void scrollTo(int index) {
    position.first = std::max(0, index);
    position.offset = 0;
    pendingScroll_ = 0;
  }

  Dims layout(Context& ctx, int count, ElementWidget element);

 private:
  int pendingScroll_ = 0;
};

}  // namespace gx
