// When a desk window records its size and place, and how it goes back to where it was.
#include "viewerapp/window/desk_window.h"

namespace viewerapp {
namespace {

// A window not yet on screen cannot be found; placing is retried on this many frames.
constexpr int kPlaceTries = 30;

}  // namespace

void deskWindow::rememberSize(int widthDp, int heightDp) {
  if (!mayRecordPlace()) return;
  int width = widthDp, height = heightDp;
  if (winMode != kModeWindowed) {
    // A maximised or full-screen window keeps its windowed size on record.
    const auto stored = env.geometry->get(kViewerGeometryName);
    if (stored && stored->mode == kModeWindowed) {
      width = stored->w;
      height = stored->h;
    } else {
      width = int(kMainWidthDp);
      height = int(kMainHeightDp);
    }
  }
  env.geometry->putSize(kViewerGeometryName, width, height, winMode);
}

void deskWindow::rememberPlace() {
  // A window not yet placed never overwrites its remembered frame with where the system put it.
  if (!placeDone || !mayRecordPlace() || winMode != kModeWindowed) return;
  env.geometry->remember(*w, kViewerGeometryName);
}

void deskWindow::applyRememberedPlace() {
  if (placeDone || winPx.x <= 0 || metric.pxPerDp <= 0) return;
  if (detached || winMode != kModeWindowed) {
    placeDone = true;
    return;
  }
  if (++placeTries >= kPlaceTries) placeDone = true;
  if (env.geometry->restore(*w, kViewerGeometryName)) {
    placeDone = true;
    return;
  }
  if (!placeDone) {
    invalidate();
    return;
  }
  if (env.geometry->fresh(kViewerGeometryName)) {
    if (const auto size = env.geometry->firstSize(metric.pxPerDp)) w->setSizeDp(size->first, size->second);
  }
}

}  // namespace viewerapp
