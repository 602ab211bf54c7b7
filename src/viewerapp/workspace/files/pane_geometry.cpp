/*
 * Plain arithmetic over row indices and pixels that keeps nothing between calls. The pane passes
 * in last frame's list position, the measured heights of its parts or a pointer position, and gets
 * back a row range, the parts to draw, a corner or a scroll step. Results are clamped so that a
 * stale position or a very small pane still gives usable numbers.
 */
#include "viewerapp/workspace/files/pane_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/files.h"
#include "viewerapp/files/remote_paths.h"

namespace viewerapp {

rowRange inputRows(int rowCount, const gx::ListPosition& position) {
  if (rowCount <= kAllRowsInputUpTo) return {0, std::max(0, rowCount)};
  // With 1000 rows, first 100 and count 20 the range is [68, 152). Using `from` as the lower bound
  // of `to` keeps the range from inverting when the list has shrunk since the position was taken.
  const int from = std::clamp(position.first - kRowInputMargin, 0, rowCount);
  const int to = std::clamp(position.first + position.count + kRowInputMargin, from, rowCount);
  return {from, to};
}

int rowsKeptFor(size_t rowCount) { return int(std::min(rowCount, size_t(kRowsBeforeChrome))); }

paneChromeKept chromeForRows(int heightPx, const paneChromeHeights& heights, int rowsPx, bool editingPath) {
  paneChromeKept kept;
  int chrome = heights.header + heights.pathRow + heights.toolbar + heights.titles + heights.fixed;
  const auto fits = [&] { return heightPx - chrome >= rowsPx; };
  const std::pair<bool*, int> order[] = {{&kept.header, heights.header},
                                         {&kept.titles, heights.titles},
                                         {&kept.toolbar, heights.toolbar},
                                         {&kept.pathRow, heights.pathRow}};
  for (const auto& [part, height] : order) {
    if (fits()) break;
    // The path row is last in the order, so stopping here skips no other part, even if the rows
    // still lack room.
    if (part == &kept.pathRow && editingPath) break;  // the person is typing there
    *part = false;
    chrome -= height;
  }
  return kept;
}

gx::Point placeRowMenu(gx::PointF askedAt, gx::Point card, gx::Point pane) {
  int x = int(std::trunc(askedAt.x));
  int y = int(std::trunc(askedAt.y));
  if (x + card.x > pane.x) x = pane.x - card.x;
  if (y + card.y > pane.y) y = pane.y - card.y;
  // Clamping last means a card larger than the pane starts at 0 and runs over the right or bottom
  // edge.
  return {std::max(0, x), std::max(0, y)};
}

int autoScrollStep(float y, float paneHeight, const gx::Metric& metric) {
  const int base = metric.dp(kScrollBaseStepDp);
  const float upTop = metric.dpf(kScrollUpZoneTopDp), upBottom = metric.dpf(kScrollUpZoneBottomDp);
  // At 1 px per dp, y = 100 gives -(2 + 60 / 3) = -22, so the step is largest near the zone's top.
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
