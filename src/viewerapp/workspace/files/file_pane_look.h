// The drawing of one file pane (its state and input are file_pane.cpp): a rounded card of the
// header with the count badge, a divider, the path row, the toolbar, the note, the path
// completions and the list area with its column titles and rows (each a drag source, and a drop
// place when it is a folder) or an empty state; the hot border while the other pane's rows are
// dragged over the window. A pane too short for a whole row under its parts gives the row the
// room: the header, the titles, the toolbar and the path row give way in that order
// (chromeForRows, pane_geometry.h).
//
// Thread: the window task of the tab.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gx/context.h"
#include "gx/layout.h"
#include "viewerapp/files/pane_columns.h"
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/workspace_geometry.h"

namespace viewerapp {

// What the body draws this frame beyond the pane's fields.
struct paneBodyInputs {
  bool remote = false;
  std::string_view title, subtitle;
  const std::string& path;
  const filePaneInputs& in;
  const std::vector<wire::DirEntry>& rows;  // the visible rows
  const std::set<std::string>& cut;         // names a pending cut marks
  bool hot = false;                          // the other pane's rows are dragged over the window
};

// The card's layout constants.
inline constexpr int kPaneRadiusDp = 14;
inline constexpr float kHotBorderDp = 2;
inline constexpr float kDropRingDp = 2;
inline constexpr int kDropRingRadiusDp = 8;
// Room kept right of the columns for the scroll bar (a 6 dp indicator, 2 dp either side), and
// the list area's padding either side.
inline constexpr float kPaneScrollRoomDp = 10;
inline constexpr float kPaneListPadDp = 8;
inline constexpr float kPaneEdgeDp = 1;  // the card's border

// A part of the pane laid out already (gx::measure), placed where its column or row puts it.
struct placedPart {
  const gx::Measured* part;
  gx::Dims operator()(gx::Context& c) const {
    c.ops.call(part->call);
    return part->dims;
  }
};

gx::Dims filePaneBody(ui& view, paneState& f, const paneBodyInputs& b, gx::Context& ctx);

// The height (px) of a pane that shows one whole row and nothing above it, and of each row more:
// a row in its taller form (the name over a second line, as a narrow pane shows it), and the
// card's edges.
paneRowSizes paneRowsPx(ui& view, const gx::Context& ctx);

// The list's element for visible row i: the row with its selection and cut marks, in the
// columns of `layout`. Nothing for an index outside the rows.
gx::Dims fileListElement(ui& view, paneState& f, const paneBodyInputs& b, const fileLayout& layout, int i,
                         gx::Context& ctx);

// The picture that follows the pointer while rows are dragged: a filled pill with the row's name
// or "%d files".
gx::Dims paneDragPicture(const gx::TextTheme& theme, const std::vector<std::string>& names, gx::Context& ctx);

}  // namespace viewerapp
