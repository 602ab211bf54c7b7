/*
 * Decides what a desk window puts on record and whether it still has to be moved into place.
 * placeDone_ joins the two: applyRememberedPlace sets it once placing has succeeded, run out of
 * tries or does not apply. Until then rememberPlace records nothing.
 */
#include "winplace/desk_placement.h"

namespace winplace {

void DeskPlacement::rememberSize(const DeskView& view, int widthDp, int heightDp) {
  if (!view.mayRecordPlace) return;
  wingeom::Geometry record{.W = widthDp, .H = heightDp, .Mode = std::string(view.winMode)};
  if (view.winMode != wingeom::kModeWindowed) {
    // Maximised, full screen or not configured yet: the size on record is the windowed one.
    const auto stored = store_.Get(name_);
    const bool windowedOnRecord = stored && stored->Mode == wingeom::kModeWindowed;
    record.W = windowedOnRecord ? stored->W : kFallbackWidthDp;
    record.H = windowedOnRecord ? stored->H : kFallbackHeightDp;
  }
  store_.Put(name_, std::move(record));
}

void DeskPlacement::rememberPlace(const DeskView& view) {
  if (placeDone_ && view.mayRecordPlace && view.winMode == wingeom::kModeWindowed) window_.Remember(name_);
}

PlaceStep DeskPlacement::applyRememberedPlace(const DeskView& view) {
  // Written as a negated comparison so that a NaN scale also waits.
  if (placeDone_ || view.widthPx <= 0 || !(view.pixelsPerDp > 0)) return {};
  if (view.detached || view.winMode != wingeom::kModeWindowed) {
    placeDone_ = true;
    return {};
  }
  // The last try sets placeDone_ before Restore runs, so a failure there goes on to the resize
  // below instead of asking for another frame.
  if (++placeTries_ >= kPlaceTries) placeDone_ = true;
  if (window_.Restore(name_)) {
    placeDone_ = true;
    return {};
  }
  if (!placeDone_) return PlaceStep{.redraw = true};
  PlaceStep step;
  if (store_.Fresh(name_)) step.resizeTo = FirstSize(view.pixelsPerDp);
  return step;
}

}  // namespace winplace
