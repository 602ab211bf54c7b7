// ScrollList: a gx::List with a scroll indicator laid over its end edge, which the pointer can drag.
//
//   gx::ScrollList rows;                    // kept in the widget's state
//   rows.layout(ctx, count, element, {.indicator = fg.withAlpha(150), .indicatorHovered = fg.withAlpha(200)});
//
// The indicator's length shows the visible share of the (estimated) content, never shorter than
// minLengthDp nor longer than the track; its place shows the scrolled distance. Dragging it
// scrolls the list by the matching share of the content; a press on the track beside it scrolls
// by one view towards the press.
//
// Thread: the window's UI thread.
#pragma once

#include "gx/list.h"

namespace gx {

struct ScrollbarStyle {
  float padAlongDp = 2;    // space at both ends of the track
  float padAcrossDp = 2;   // space on both sides of the indicator
  Color track = kTransparent;
  float minLengthDp = 38;  // the shortest indicator
  float widthDp = 6;
  float radiusDp = 3;
  Color indicator{0, 0, 0, 150};
  Color indicatorHovered{0, 0, 0, 200};
};

// Where the indicator lies along a track of `trackLength` pixels (for the layout and for tests).
struct IndicatorSpan {
  float start = 0, length = 0;
};
IndicatorSpan indicatorSpan(const ListPosition& position, float trackLength, float minLength);

struct ScrollList {
  List list{};

  // The list at full size with the indicator drawn over its end edge (right for a vertical list,
  // bottom for a horizontal one). Nothing is drawn for the bar when everything fits.
  Dims layout(Context& ctx, int count, ElementWidget element, const ScrollbarStyle& style);
  // The list alone, without a bar (the same position and scroll handling).
  Dims layoutPlain(Context& ctx, int count, ElementWidget element) { return list.layout(ctx, count, element); }

  // The indicator's and the track's input tags.
  Tag indicatorTag() const { return &indicator_; }
  Tag trackTag() const { return &track_; }

 private:
  char indicator_ = 0, track_ = 0;
  bool dragging_ = false;
  float lastPointer_ = 0;
  float contentPerTrackPixel_ = 0;
};

}  // namespace gx
