/*
 * Sets up a pane's fields and scrolling, picks the pane of a side, and lays saved sort and column
 * widths over the defaults. Both panes must exist before takePanePrefs runs, since it writes
 * through them.
 */
#include "viewerapp/workspace/files/pane_state.h"

#include "viewerapp/session/prefs.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

paneState::paneState(bool isRemote) : remote(isRemote) {
  pathEd.setup(kInputPlain);
  filterEd.setup(kInputEscapeClears);
  list.list.axis = gx::Axis::Vertical;
  crumbs.list.axis = gx::Axis::Horizontal;
  crumbs.list.scrollToEnd = true;
}

paneState& paneOf(ui& view, bool remote) { return remote ? *view.remote : *view.local; }

void applyColumnPrefs(const std::vector<int>& stored, std::array<int, kDataColumnCount>& widths) {
  if (stored.size() != widths.size()) return;
  for (size_t i = 0; i < widths.size(); ++i) {
    // Each width is judged alone: stored 100, 20, 280 replaces the first and third and leaves the
    // second as it was.
    if (stored[i] >= kMinColumnDp && stored[i] <= kMaxColumnDp) widths[i] = stored[i];
  }
}

void ui::takePanePrefs(const Prefs& prefs) {
  local->sort = {sortKeyFromNumber(prefs.panes.localSortKey), prefs.panes.localSortAsc};
  remote->sort = {sortKeyFromNumber(prefs.panes.remoteSortKey), prefs.panes.remoteSortAsc};
  applyColumnPrefs(prefs.panes.localCols, local->cols.W);
  applyColumnPrefs(prefs.panes.remoteCols, remote->cols.W);
}

}  // namespace viewerapp
