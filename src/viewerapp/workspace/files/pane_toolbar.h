// A file pane's toolbar: up, refresh, "Select all", "+ Folder", "Hidden" and the filter. One row
// where the pane is wide enough for the buttons beside the filter's least width. In a narrower
// pane the controls take more rows rather than the toolbar being left out, each control whole:
// the buttons fill rows left to right, and the filter ends the last of them where it keeps its
// least width there, else takes a row of its own. Only a pane too short for a whole row under it
// gives the toolbar up (chromeForRows, pane_geometry.h).
//
//   paneToolbar(view, f, loading, showHidden, ctx);  // each frame, inside the pane's column
//
// Thread: the window task of the tab.
#pragma once

#include <span>
#include <vector>

#include "gx/context.h"

namespace viewerapp {

struct ui;
struct paneState;

// The filter keeps at least this width beside the buttons; a narrower room puts it on a row of
// its own.
inline constexpr float kFilterLeastDp = 60;
// The space between the toolbar's rows where it takes more than one.
inline constexpr float kToolbarRowGapDp = 6;

// How the toolbar's controls fall into rows: the count of buttons on each row, in order, and
// whether the filter ends the last of them or takes a row of its own under them.
struct toolbarRows {
  std::vector<int> buttons;
  bool filterBeside = true;
  bool operator==(const toolbarRows&) const = default;
};
// The buttons `widthsPx` wide, each followed by its gap of `gapsPx` (the last one's leads to the
// filter), in a room `roomPx` wide: they fill rows left to right (a button wider than the room
// alone on its row), and the filter ends the last row where `filterLeastPx` of it fits there.
toolbarRows arrangeToolbar(std::span<const int> widthsPx, std::span<const int> gapsPx, int filterLeastPx,
                           int roomPx);

gx::Dims paneToolbar(ui& view, paneState& f, bool loading, bool showHidden, gx::Context& ctx);

}  // namespace viewerapp
