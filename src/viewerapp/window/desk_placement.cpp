/*
 * Decides which size and frame of a desk window reach the geometry store. Until
 * applyRememberedPlace sets placeDone_, rememberPlace stores nothing, while rememberSize already
 * records. Between calls only that flag and the try count are kept; the rest comes in with the
 * view.
 */
#include "viewerapp/window/desk_placement.h"

#include "viewerapp/window/desk_window.h"

namespace viewerapp {

void deskPlacement::rememberSize(const deskView& view, int widthDp, int heightDp) {
  if (!view.mayRecordPlace) return;
  int width = widthDp, height = heightDp;
  if (view.winMode != kModeWindowed) {
    // Maximised, full screen or not configured yet: the size on record is the windowed one.
    const auto stored = geometry_.get(name_);
    const bool windowedOnRecord = stored && stored->mode == kModeWindowed;
    // A maximised window with 1200 by 800 windowed on record passes on 1200 by 800, not its
    // present size.
    width = windowedOnRecord ? stored->w : int(kMainWidthDp);
    height = windowedOnRecord ? stored->h : int(kMainHeightDp);
  }
  geometry_.putSize(name_, width, height, std::string(view.winMode));
}

void deskPlacement::rememberPlace(gx::Window& window, const deskView& view) {
  if (placeDone_ && view.mayRecordPlace && view.winMode == kModeWindowed) geometry_.remember(window, name_);
}

placeStep deskPlacement::applyRememberedPlace(gx::Window& window, const deskView& view) {
  if (placeDone_ || view.widthPx <= 0 || !(view.pixelsPerDp > 0)) return {};
  if (view.detached || view.winMode != kModeWindowed) {
    placeDone_ = true;
    return {};
  }
  // Counting comes first, so the 30th call still tries to restore and, on failure, goes on to the
  // first size.
  if (++placeTries_ >= kPlaceTries) placeDone_ = true;
  if (geometry_.restore(window, name_)) {
    placeDone_ = true;
    return {};
  }
  if (!placeDone_) return placeStep{.redraw = true};
  placeStep step;
  if (geometry_.fresh(name_)) step.resizeTo = geometry_.firstSize(view.pixelsPerDp);
  return step;
}

}  // namespace viewerapp
