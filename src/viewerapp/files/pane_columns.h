// The column geometry of a file pane: a fixed icon column, a name column that takes the rest and
// three data columns (type, modified, size) whose widths the user drags. In a narrowing pane the
// type column drops out first, then modified, then size; the name column keeps 116 dp. Widths are
// stored in dp (fileColumns::W, pane_records.h) and laid out in pixels each frame.
//
// Thread: the window task of the tab; no lock.
#pragma once

#include <array>

#include "gx/context.h"
#include "gx/geom.h"
#include "gx/input.h"
#include "viewerapp/files/pane_records.h"

namespace viewerapp {

inline constexpr int kIconColumnDp = 38;
inline constexpr int kMinNameColumnDp = 116;
inline constexpr int kMinDataColumnDp = 46;   // a dragged column's narrowest
inline constexpr int kMaxDataColumnDp = 280;  // and widest
inline constexpr int kGripWidthDp = 10;       // the drag strip on a data column's left edge

// Pixel widths of one row's cells this frame, in column order; a data column of width 0 is hidden.
struct fileLayout {
  int Icon = 0;
  int Name = 0;
  std::array<int, kDataColumnCount> W{};
  bool Shown(int column) const {
    return column >= 0 && static_cast<size_t>(column) < kDataColumnCount && W[static_cast<size_t>(column)] > 0;
  }
};

// The layout for a row area `availPx` wide.
fileLayout layOutColumns(const fileColumns& columns, int availPx, const gx::Metric& metric);

// The width in dp to store for column `index` when `wantedDp` is asked: within 46..280 and, once
// the row area's width is known, no wider than leaves the name column its 116 dp (never below 46).
int clampColumnWidth(const fileColumns& columns, int index, int wantedDp, const gx::Metric& metric);

// Puts the drag strips of the shown data columns over a header row `heightPx` high laid out with
// `layout` (its cells starting at the context's origin): each kGripWidthDp wide, centred on its
// column's left edge, with the column-resize cursor. Draws nothing; hidden columns get none.
void placeColumnGrips(fileColumns& columns, int heightPx, const fileLayout& layout, gx::Context& ctx);

// The grips' pointer events of this frame: a press starts a drag, dragging left widens
// the column, a release or cancel ends it.
void followColumnGrips(fileColumns& columns, const gx::Context& ctx);
// One grip event (what followColumnGrips does for each).
void applyGripEvent(fileColumns& columns, int index, const gx::PointerEvent& event, const gx::Metric& metric);

}  // namespace viewerapp
