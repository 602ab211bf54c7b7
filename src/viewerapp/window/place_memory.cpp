// The desk window's size and place through its deskPlacement.
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

// Gathered afresh for each placement call, so the placement works from the window's state at that
// moment. The width is in pixels, with the scale beside it.
deskView deskWindow::placementView() const {
  return deskView{.mayRecordPlace = mayRecordPlace(),
                  .detached = detached,
                  .winMode = winMode,
                  .widthPx = winPx.x,
                  .pixelsPerDp = metric.pxPerDp};
}

void deskWindow::rememberSize(int widthDp, int heightDp) { placement.rememberSize(placementView(), widthDp, heightDp); }

void deskWindow::rememberPlace() { placement.rememberPlace(*w, placementView()); }

void deskWindow::applyRememberedPlace() {
  // The returned step holds what is left for the window to do: redraw, resize, both or neither.
  const placeStep step = placement.applyRememberedPlace(*w, placementView());
  if (step.redraw) invalidate();
  if (step.resizeTo) w->setSizeDp(step.resizeTo->first, step.resizeTo->second);
}

}  // namespace viewerapp
