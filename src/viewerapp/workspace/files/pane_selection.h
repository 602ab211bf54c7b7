// What the pointer does to a file pane's selection: row clicks (plain, Shift, Ctrl and double),
// a secondary press on a row, a column title's sort, and the names a drag from a row carries.
// The selection holds names; the anchor and every index are into the pane's visible rows of the
// current frame, and an anchor outside them counts as none.
//
//   switch (applyRowClick(view.local->sel, view.local->anchor, rows, i, click.count, click.mods)) {
//     case rowClickEffect::EnterFolder: enterFolder(rows[i].Name); break;
//     ...
//   }
//
// Pure: the caller owns the selection (a `ui` field on the window task).
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "viewerapp/files/pane_model.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "wire/msg.h"

namespace viewerapp {

// What a row click asks of the pane beyond its selection.
enum class rowClickEffect { None, EnterFolder, OpenEntry };

// One click of row i with the click count and the modifiers held:
//   two or more clicks: a folder asks to be entered, anything else to be opened; the selection
//     stays as the first click left it;
//   Shift with an anchor among the rows: exactly the rows between anchor and i; anchor kept;
//   Ctrl or Super: row i toggled, anchor i;
//   any other single click: row i alone, anchor i.
// A row index outside the rows changes nothing.
rowClickEffect applyRowClick(std::set<std::string>& sel, int& anchor, const std::vector<wire::DirEntry>& rows, int i,
                             int count, uint8_t mods);

// A secondary press on row i: an unselected row becomes the only selected one and the anchor;
// a selected row changes nothing.
void applySecondaryPress(std::set<std::string>& sel, int& anchor, const std::vector<wire::DirEntry>& rows, int i);

// The sort key of each column title, in title order (name, type, date modified, size).
inline constexpr std::array<sortKey, kColumnTitleCount> kTitleSortKeys{sortKey::Name, sortKey::Type, sortKey::Modified,
                                                                       sortKey::Size};

// A click on column title `title` (0..3): its key again flips the direction; another key is
// taken ascending for name and type, descending for size and date. The anchor is dropped.
void applyTitleClick(paneSort& sort, int& anchor, int title);

// How many of the visible rows are selected.
int selectedVisibleCount(const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel);

// The names a drag from row i carries: every selected visible row in row order when row i is
// selected, else row i's name alone; none for an index outside the rows.
std::vector<std::string> draggedNames(const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel, int i);

}  // namespace viewerapp
