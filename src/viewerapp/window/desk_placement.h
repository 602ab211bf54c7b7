// deskPlacement: when a desk window records its size and place, and how it goes back to its
// remembered place once it is on screen. The desk window calls it from its loop:
//
//   placement.rememberSize(view, widthDp, heightDp);             // every frame
//   placement.rememberPlace(window, view);                       // every configuration event, and at destroy
//   auto step = placement.applyRememberedPlace(window, view);    // every frame until placeDone()
//   if (step.redraw) window.invalidate();                        // not on screen yet: try next frame
//   if (step.resizeTo) window.setSizeDp(step.resizeTo->first, step.resizeTo->second);
//
// A window that is not on screen yet cannot be found, so placing is tried on up to kPlaceTries
// frames; a run that started without a usable record then takes the geometry's first size (80 %
// of the screen under the pointer). Only a placed, windowed, undetached and unspanned window
// records its frame, so the place the system first gave it never overwrites the remembered one.
//
// Thread: the window's loop; not shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "viewerapp/window/desk_geometry.h"

namespace viewerapp {

// Tries at placing a window before it stays where the system put it.
inline constexpr int kPlaceTries = 30;

// The desk window as placement sees it in one frame.
struct deskView {
  bool mayRecordPlace = false;  // not detached, and the active tab does not span the displays
  bool detached = false;
  std::string_view winMode;     // "windowed", "maximized", "fullscreen", or "" before any configuration
  int widthPx = 0;              // 0 before the first frame
  float pixelsPerDp = 0;        // 0 before the first frame
};

// What the window must do after applyRememberedPlace.
struct placeStep {
  bool redraw = false;                                // placing failed: try again next frame
  std::optional<std::pair<float, float>> resizeTo{};  // the last try failed on a fresh store: this size (dp)
};

class deskPlacement {
 public:
  // Records under `name` in the geometry.
  explicit deskPlacement(deskGeometry& geometry, std::string name = kViewerGeometryName)
      : geometry_(geometry), name_(std::move(name)) {}

  void rememberSize(const deskView& view, int widthDp, int heightDp);
  void rememberPlace(gx::Window& window, const deskView& view);
  placeStep applyRememberedPlace(gx::Window& window, const deskView& view);

  bool placeDone() const { return placeDone_; }
  int placeTries() const { return placeTries_; }

 private:
  deskGeometry& geometry_;
  const std::string name_;
  bool placeDone_ = false;
  int placeTries_ = 0;
};

}  // namespace viewerapp
