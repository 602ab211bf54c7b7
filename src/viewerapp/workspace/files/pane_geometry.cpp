#include "viewerapp/workspace/files/pane_geometry.h"

#include <algorithm>
#include <cmath>

#include "base/files.h"
#include "viewerapp/files/remote_paths.h"

namespace viewerapp {

rowRange inputRows(int rowCount, const gx::ListPosition& position) {
  if (rowCount <= kAllRowsInputUpTo) return {0, std::max(0, rowCount)};
  const int from = std::clamp(position.first - kRowInputMargin, 0, rowCount);
  const int to = std::clamp(position.first + position.count + kRowInputMargin, from, rowCount);
  return {from, to};
}

gx::Point placeRowMenu(gx::PointF askedAt, gx::Point card, gx::Point pane) {
  int x = int(std::trunc(askedAt.x));
  int y = int(std::trunc(askedAt.y));
  if (x + card.x > pane.x) x = pane.x - card.x;
  if (y + card.y > pane.y) y = pane.y - card.y;
  return {std::max(0, x), std::max(0, y)};
}

int autoScrollStep(float y, float paneHeight, const gx::Metric& metric) {
  const int base = metric.dp(kScrollBaseStepDp);
  const float upTop = metric.dpf(kScrollUpZoneTopDp), upBottom = metric.dpf(kScrollUpZoneBottomDp);
  if (y > upTop && y < upBottom) return -(base + int((upBottom - y) / 3));
  const float downFrom = paneHeight - metric.dpf(kScrollDownZoneDp);
  if (y > downFrom) return base + int((y - downFrom) / 3);
  return 0;
}

std::string dropFolderFor(bool remote, const std::string& path, const std::string& folder) {
  if (remote) return remoteJoin(path, folder);
  return path.empty() ? folder : base::joinPath(path, folder);
}

}  // namespace viewerapp
