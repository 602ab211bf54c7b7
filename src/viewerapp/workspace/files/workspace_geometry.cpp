#include "viewerapp/workspace/files/workspace_geometry.h"

#include <algorithm>

#include "viewerapp/files/peer_listing.h"

namespace viewerapp {

bool stageTooShortToStack(int heightPx, const gx::Metric& metric) {
  return float(heightPx) < metric.dpf(kStackedPanesFromDp);
}

bool panesStackedFor(dockMode mode, int widthPx, int heightPx, const gx::Metric& metric) {
  if (mode == kDockBar) return true;
  if (mode == kDockSide) return false;
  return float(widthPx) < metric.dpf(kPanesSideBySideFromDp) && !stageTooShortToStack(heightPx, metric);
}

bool shelfUnderPanes(dockMode mode, bool portrait, bool railFolded) {
  return mode == kDockBar || (mode != kDockSide && portrait) || railFolded;
}

int shelfHeightPx(bool busy, int heightPx, int lines, const gx::Metric& metric) {
  const int idle = metric.dp(kShelfIdleDp);
  if (!busy) return idle;
  const int room = std::max(0, heightPx - metric.dp(kShelfGapDp));
  const int twoFifths = room * 2 / 5;
  const int wanted = metric.dp(kShelfBaseDp) + metric.dp(kShelfLineDp) * std::max(0, lines);
  return std::max(idle, std::min(twoFifths, wanted));
}

bool railShelfLeavesPanesARow(dockMode mode, gx::Point stagePx, int bridgeWidthPx, const gx::Metric& metric) {
  const bool stacked = panesStackedFor(mode, stagePx.x, stagePx.y, metric);
  const int gaps = 2 * metric.dp(kSideBridgeGapDp);
  const int pane = stacked ? stagePx.x : (stagePx.x - bridgeWidthPx - gaps) / 2;
  return pane >= metric.dp(kPaneLeastWidthDp);
}

workspaceParts partsForRows(bool stacked, int heightPx, int shelfPx, int bridgePx, int bareBridgePx, int oneRowPx,
                            const gx::Metric& metric) {
  const int gaps = 2 * metric.dp(kStackedBridgeGapDp);
  const auto paneHeight = [&](int height, int bridge) { return stacked ? (height - bridge - gaps) / 2 : height; };
  const int wants = metric.dp(kPaneWantsDp);
  workspaceParts parts;
  if (stacked) parts.captions = paneHeight(heightPx - shelfPx, bridgePx) >= wants;
  if (shelfPx <= 0) return parts;
  const int bridge = parts.captions ? bridgePx : bareBridgePx;
  if (paneHeight(heightPx - shelfPx, bridge) >= oneRowPx) return parts;
  parts.shelf = false;
  if (stacked) parts.captions = paneHeight(heightPx, bridgePx) >= wants;  // the shelf's room may be enough for them
  return parts;
}

std::string remoteSubtitle(bool pending, const std::string& hostFolder) {
  if (pending) return "Loading remote host…";
  if (hostFolder.empty()) return "Remote host";
  std::string folder = hostFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash + 1 < folder.size()) folder = folder.substr(slash + 1);
  return "Shared folder · " + shownName(folder);
}

}  // namespace viewerapp
