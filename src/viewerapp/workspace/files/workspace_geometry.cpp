#include "viewerapp/workspace/files/workspace_geometry.h"

#include <algorithm>

#include "viewerapp/files/peer_listing.h"

namespace viewerapp {

bool panesStackedFor(dockMode mode, int widthPx, const gx::Metric& metric) {
  if (mode == kDockBar) return true;
  if (mode == kDockSide) return false;
  return float(widthPx) < metric.dpf(kPanesSideBySideFromDp);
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
