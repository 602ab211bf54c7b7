// screenUI: the picture and input fields of the per-tab view controller `ui`, which embeds this
// record (the view controller itself comes with the session view). Window task only; no lock.
//
// The zoom controls are the view controller's buttons; the input code asks for their clicks
// through zoomInClicks and zoomOutClicks, which the picture view turns into clicks of the
// buttons, and the buttons act with zoomIn and zoomOut below.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "viewerapp/screen/input_events.h"
#include "viewerapp/screen/key_codes.h"

namespace viewerapp {

inline constexpr double kMinZoomScale = 0.1;
inline constexpr double kMaxZoomScale = 8;

struct screenUI {
  // Picture view.
  bool zoomFit = true;        // the picture is scaled to fit the stage
  double zoomScale = 1;       // the scale when zoomFit is off (1: one remote pixel per stage pixel)
  double lastFitScale = 0;    // the fit scale of the last frame; the zoom controls start from it
  double panX = 0;            // stage pixels; positive moves the picture right or down
  double panY = 0;
  float lastPtrX = 0;         // last pointer position over the stage, stage pixels
  float lastPtrY = 0;
  bool ptrInView = false;     // the pointer is over the stage
  bool isFullscreen = false;  // the window is in full screen (the window sets it)
  bool vbarGrab = false;      // a scroll-bar drag is in progress
  bool hbarGrab = false;
  float vbarFrom = 0;         // pointer coordinate along the bar where the drag began
  float hbarFrom = 0;
  double vbarPan = 0;         // the pan when the drag began
  double hbarPan = 0;
  int zoomInClicks = 0;       // clicks on the zoom controls asked for by the input code
  int zoomOutClicks = 0;

  // Input.
  buttonSet prevButtons = 0;  // buttons down after the last press or release
  heldMods held;              // modifier keys held down on the remote
  double lastNormX = 0;       // last pointer position as fractions 0..1 of the picture
  double lastNormY = 0;
  bool wantFullscreen = false;  // asks the window to enter or leave full screen
};

// newUI's zoom: fit, or the scale from the value of "QVR_ZOOM" when that is a number above 0
// (clamped to 0.1..8). Pass the variable's value, or nothing when it is unset.
screenUI newScreenUI(std::optional<std::string_view> qvrZoom);

// The zoom controls: the current scale (lastFitScale in fit mode, 1 when that is not above 0;
// else zoomScale) times 1.25 or 0.8, clamped to 0.1..8, as a fixed scale.
void zoomIn(screenUI& ui);
void zoomOut(screenUI& ui);
// The fit control and the 1:1 control; both put the pan back to 0.
void zoomToFit(screenUI& ui);
void zoomToActualSize(screenUI& ui);

}  // namespace viewerapp
