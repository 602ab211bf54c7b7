/*
 * Sets up a tab's view state and applies its zoom controls; both zoom steps go through one helper
 * that leaves fit mode for a fixed scale.
 */
#include "viewerapp/screen/screen_ui.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace viewerapp {

namespace {

void zoomBy(screenUI& ui, double factor) {
  double current = ui.zoomScale;
  // Starting from the scale last drawn avoids a jump: a fit of 0.5 steps up to 0.625, not to 1.25.
  if (ui.zoomFit) current = ui.lastFitScale > 0 ? ui.lastFitScale : 1;
  ui.zoomScale = std::clamp(current * factor, kMinZoomScale, kMaxZoomScale);
  ui.zoomFit = false;
}

}  // namespace

screenUI newScreenUI(std::optional<std::string_view> qvrZoom) {
  screenUI ui;
  if (!qvrZoom) return ui;
  const auto value = base::parseDouble(base::trimSpace(*qvrZoom));
  if (value && *value > 0) {
    ui.zoomFit = false;
    ui.zoomScale = std::clamp(*value, kMinZoomScale, kMaxZoomScale);
  }
  return ui;
}

void zoomIn(screenUI& ui) { zoomBy(ui, 1.25); }
void zoomOut(screenUI& ui) { zoomBy(ui, 0.8); }

void zoomToFit(screenUI& ui) {
  ui.zoomFit = true;
  ui.panX = 0;
  ui.panY = 0;
}

void zoomToActualSize(screenUI& ui) {
  ui.zoomFit = false;
  ui.zoomScale = 1;
  ui.panX = 0;
  ui.panY = 0;
}

}  // namespace viewerapp
