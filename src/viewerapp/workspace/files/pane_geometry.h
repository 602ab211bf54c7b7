// Where a file pane's input and its floating parts go: which rows take input this frame, which of
// its parts above the rows a short pane keeps, where the row menu sits inside the pane, how far a
// drag near the pane's top or bottom edge scrolls the rows, and which folder rows dropped on a
// folder row go into.
//
// Pure; the pane (file_pane.cpp) calls these each frame on the window task.
#pragma once

#include <cstddef>
#include <string>

#include "gx/geom.h"
#include "gx/list.h"

namespace viewerapp {

// A pane of at most this many visible rows takes input on every row; a longer one only on the
// rows shown and kRowInputMargin rows either side, so a huge folder costs what a small one does.
inline constexpr int kAllRowsInputUpTo = 256;
inline constexpr int kRowInputMargin = 32;

// The rows [from, to) whose input is handled, from the list's position after the last frame.
struct rowRange {
  int from = 0;
  int to = 0;
  bool operator==(const rowRange&) const = default;
};
rowRange inputRows(int rowCount, const gx::ListPosition& position);

// The whole rows that count when the shelf's place is chosen: a few, beyond which more are no gain.
inline constexpr int kPaneRowsKept = 3;
// Rows come before chrome only where a pane is short of a list: its parts above the rows (header,
// titles, toolbar, path row), and before them the bridge's captions, give way only while it would
// otherwise show no whole row of its folder. One row and the wheel make a list of use; where there
// is room for it, the parts say what the pane is and where and keep its tools (asking room for two
// left panes of a few entries without their headers and the bridge without its captions at the
// first window size at the second text size).
inline constexpr int kRowsBeforeChrome = 1;
// The whole rows a pane listing `rowCount` rows keeps room for: all of them up to
// kRowsBeforeChrome.
int rowsKeptFor(size_t rowCount);

// The heights (px) of the parts of a pane above its rows.
struct paneChromeHeights {
  int header = 0;   // the title, subtitle and count badge with the divider under them
  int pathRow = 0;  // the breadcrumbs or the path editor
  int toolbar = 0;
  int titles = 0;   // the column titles with their divider; 0 when no rows are listed
  int fixed = 0;    // what always stays: the note and the path editor's completions
};
// Which of them the pane draws.
struct paneChromeKept {
  bool header = true;
  bool pathRow = true;
  bool toolbar = true;
  bool titles = true;
  bool operator==(const paneChromeKept&) const = default;
};
// The parts give way until `rowsPx` is left for the rows of a pane `heightPx` high: the header
// first, then the column titles, the toolbar and last the path row, which stays while it is being
// edited. With no rows to keep room for (an empty folder, a listing on its way) parts give way
// only where they would not fit at all, so nothing is drawn over anything else.
paneChromeKept chromeForRows(int heightPx, const paneChromeHeights& heights, int rowsPx, bool editingPath);

// The row menu's top-left corner: at the asked point (whole pixels), moved left and up so that
// a card of `card` px stays inside a pane of `pane` px, and never above or left of the pane.
gx::Point placeRowMenu(gx::PointF askedAt, gx::Point card, gx::Point pane);

// Automatic scrolling while rows are dragged: pixels to scroll the rows by for a pointer at
// height y (px, in the pane) in a pane `paneHeight` px high. Negative scrolls towards the top
// (pointer in the band above the rows, between 96 and 160 dp), positive towards the end (the
// last 48 dp); 0 anywhere else. The step grows by a third of the distance into the zone.
inline constexpr float kScrollUpZoneTopDp = 96;
inline constexpr float kScrollUpZoneBottomDp = 160;
inline constexpr float kScrollDownZoneDp = 48;
inline constexpr float kScrollBaseStepDp = 2;
int autoScrollStep(float y, float paneHeight, const gx::Metric& metric);

// The folder that rows dropped on the folder row `folder` of a pane showing `path` go into: the
// local join (the name alone at the drive list) or the remote join of the host's spelling.
std::string dropFolderFor(bool remote, const std::string& path, const std::string& folder);

}  // namespace viewerapp
