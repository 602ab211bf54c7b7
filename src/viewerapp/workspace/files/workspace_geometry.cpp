/*
 * Works out, from sizes in pixels, how two file panes, the bridge and the transfer shelf share a
 * workspace. panesStackedFor makes the basic choice; wholeRowsIn builds on it to count the rows a
 * pane would show, and sideShelfPlace compares such counts to place the shelf. partsForRows
 * decides separately what to leave out when height is short. No state is kept between calls.
 */
#include "viewerapp/workspace/files/workspace_geometry.h"

#include <algorithm>

#include "viewerapp/files/peer_listing.h"
#include "viewerapp/workspace/files/pane_geometry.h"

namespace viewerapp {

namespace {

// Each pane's width side by side in a stage `widthPx` wide, beside the bridge and its gaps.
int sideBySidePaneWidth(int widthPx, int bridgeColumnPx, const gx::Metric& metric) {
  // At 1 px per dp a 900 px stage with an 84 px bridge leaves (900 - 84 - 16) / 2 = 400. A very
  // narrow stage gives a negative width, which the callers' least-width tests turn down.
  return (widthPx - bridgeColumnPx - 2 * metric.dp(kSideBridgeGapDp)) / 2;
}

}  // namespace

bool panesStackedFor(dockMode mode, int widthPx, int heightPx, int bridgeColumnPx, const gx::Metric& metric) {
  if (mode == kDockBar) return true;
  if (mode == kDockSide) return false;
  if (float(widthPx) >= metric.dpf(kPanesSideBySideFromDp)) return false;
  if (float(heightPx) >= metric.dpf(kStackedPanesFromDp)) return true;
  // Too short to stack: side by side, unless that leaves each pane too narrow for a row.
  return sideBySidePaneWidth(widthPx, bridgeColumnPx, metric) < metric.dp(kPaneLeastWidthDp);
}

bool shelfUnderPanes(dockMode mode, bool portrait, bool railFolded) {
  return mode == kDockBar || (mode != kDockSide && portrait) || railFolded;
}

int shelfHeightPx(bool busy, int heightPx, int lines, const gx::Metric& metric) {
  const int idle = metric.dp(kShelfIdleDp);
  if (!busy) return idle;
  // At 1 px per dp, 609 px of height gives a room of 600 and a cap of 240: three lines want 136
  // and get it, ten want 304 and get 240. The idle height wins over the cap in a low workspace.
  const int room = std::max(0, heightPx - metric.dp(kShelfGapDp));
  const int twoFifths = room * 2 / 5;
  const int wanted = metric.dp(kShelfBaseDp) + metric.dp(kShelfLineDp) * std::max(0, lines);
  return std::max(idle, std::min(twoFifths, wanted));
}

int wholeRowsIn(dockMode mode, gx::Point stagePx, int shelfPx, const bridgeSizes& bridge, const paneRowSizes& rows,
                const gx::Metric& metric) {
  // Stacking is judged by the full stage height, before the shelf's part is taken off.
  const bool stacked = panesStackedFor(mode, stagePx.x, stagePx.y, bridge.column, metric);
  const int height = stagePx.y - shelfPx;
  int paneWidth = sideBySidePaneWidth(stagePx.x, bridge.column, metric), paneHeight = height;
  if (stacked) {
    const int gaps = 2 * metric.dp(kStackedBridgeGapDp);
    paneWidth = stagePx.x;
    paneHeight = (height - bridge.row - gaps) / 2;
    if (paneHeight < metric.dp(kPaneWantsDp)) paneHeight = (height - bridge.bareRow - gaps) / 2;  // no captions
  }
  // The test of rows.row also guards the division below.
  if (paneWidth < metric.dp(kPaneLeastWidthDp) || paneHeight < rows.oneRowPane || rows.row <= 0) return 0;
  // With 50 px for the first row and 38 for each further one, a 130 px pane counts 1 + 80 / 38 =
  // 3.
  return std::min(kPaneRowsKept, 1 + (paneHeight - rows.oneRowPane) / rows.row);
}

shelfPlace sideShelfPlace(dockMode mode, gx::Point areaPx, int railWithShelfPx, int railAlonePx, int railGapPx,
                          int shelfUnderPx, const bridgeSizes& bridge, const paneRowSizes& rows,
                          const gx::Metric& metric) {
  const gx::Point besideShelf{areaPx.x - railWithShelfPx - railGapPx, areaPx.y};
  const gx::Point besideRail{areaPx.x - railAlonePx - railGapPx, areaPx.y};
  const int inRail = wholeRowsIn(mode, besideShelf, 0, bridge, rows, metric);
  const int underPanes = wholeRowsIn(mode, besideRail, shelfUnderPx, bridge, rows, metric);
  // Testing for more than zero keeps a tie at no rows from being settled here.
  if (inRail > 0 && inRail >= underPanes) return shelfPlace::Rail;
  if (underPanes > 0) return shelfPlace::UnderPanes;
  // Neither leaves a row: where the panes show one without the shelf, it goes to them to give way.
  return wholeRowsIn(mode, besideRail, 0, bridge, rows, metric) > 0 ? shelfPlace::UnderPanes : shelfPlace::Rail;
}

workspaceParts partsForRows(bool stacked, int heightPx, int shelfPx, const stackedBridgePx& bridge, int paneWantsPx,
                            int oneRowPx) {
  // The gaps either side of the bridge are part of what the panes share with it.
  const auto paneHeight = [&](int height, int bridgePx) { return stacked ? (height - bridgePx) / 2 : height; };
  workspaceParts parts;
  // For 600 px with a 117 px shelf and a 74 px bridge, panes get 204; if they want 220, the
  // captions go.
  if (stacked) parts.captions = paneHeight(heightPx - shelfPx, bridge.full) >= paneWantsPx;
  if (shelfPx > 0 && paneHeight(heightPx - shelfPx, parts.captions ? bridge.full : bridge.bare) < oneRowPx) {
    parts.shelf = false;
    if (stacked) parts.captions = paneHeight(heightPx, bridge.full) >= paneWantsPx;  // the shelf's room may be enough
  }
  const int room = heightPx - (parts.shelf ? shelfPx : 0);
  // Judged after the shelf's choice, so any room it gave up counts.
  if (stacked && !parts.captions && paneHeight(room, bridge.bare) < oneRowPx) parts.bridgeBeside = true;
  return parts;
}

std::string remoteSubtitle(bool pending, const std::string& hostFolder) {
  if (pending) return "Loading remote host…";
  if (hostFolder.empty()) return "Remote host";
  // "/srv/files/" ends as "files"; a lone "/" stays whole.
  std::string folder = hostFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash + 1 < folder.size()) folder = folder.substr(slash + 1);
  return "Shared folder · " + shownName(folder);
}

}  // namespace viewerapp
