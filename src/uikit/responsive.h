// uikit's responsive layout: the width tests Narrow and Pair, Row (a line that stacks under its
// lead on narrow widths) and Wrap (a flow that breaks into lines).
//
//   if (uikit::Pair(ctx)) ... two form columns side by side ...
//   uikit::Row(ctx, title, {refreshButton, closeButton});
//
// Thread: the window's UI thread; pure per-frame work.
#pragma once

#include <initializer_list>
#include <span>

#include "gx/layout.h"

namespace uikit {

inline constexpr float kNarrowWidthDp = 480;  // below this a frame is narrow
inline constexpr float kPairColumnDp = 240;   // the narrowest column of a pair
inline constexpr float kGapDp = 8;            // gapW and gapH

// True when the frame's maximum width is below 480 dp.
bool Narrow(const gx::Context& ctx);
// True when two 240 dp columns with an 8 dp gap fit: (max width − 8 dp) / 2 ≥ 240 dp, in whole pixels.
bool Pair(const gx::Context& ctx);

// The fixed 8 dp horizontal and vertical spacers between Row's children.
gx::Dims gapW(gx::Context& ctx);
gx::Dims gapH(gx::Context& ctx);

// Wide: one line, the lead flexed and each item at its natural size after an 8 dp gap, centred
// vertically. Narrow: the lead at full width, 8 dp, then the items on one line (a single item
// stretched to the full width). No items: the lead alone.
gx::Dims Row(gx::Context& ctx, gx::Widget lead, std::span<const gx::Widget> items);
inline gx::Dims Row(gx::Context& ctx, gx::Widget lead, std::initializer_list<gx::Widget> items) {
  return Row(ctx, lead, std::span<const gx::Widget>(items.begin(), items.size()));
}

// Children at their natural sizes left to right, a new line when the next would pass the width
// (lineGapPx apart); zero-size children take no place. Returns the widest line and the height.
gx::Dims Wrap(gx::Context& ctx, int lineGapPx, std::span<const gx::Widget> children);
inline gx::Dims Wrap(gx::Context& ctx, int lineGapPx, std::initializer_list<gx::Widget> children) {
  return Wrap(ctx, lineGapPx, std::span<const gx::Widget>(children.begin(), children.size()));
}

}  // namespace uikit
