// winplace::DeskPlacement: when a desk window records its size and place, and how it goes back
// to its remembered place once it is on screen. The desk window calls it from its loop:
//
//   placement.rememberSize(view, widthDp, heightDp);      // every frame
//   placement.rememberPlace(view);                        // every configuration event, and at destroy
//   auto step = placement.applyRememberedPlace(view);     // every frame until placeDone()
//   if (step.redraw) window->invalidate();                // not on screen yet: try next frame
//   if (step.resizeTo) window->setSizeDp(step.resizeTo->width, step.resizeTo->height);
//
// A window that is not on screen yet cannot be found, so placing is tried on up to kPlaceTries
// frames; a run that started without a usable record then takes FirstSize (80 % of the screen
// under the pointer). Only a placed, windowed, undetached and unspanned window records its
// frame, so the place the system first gave it never overwrites the remembered one.
//
// Thread: the window's loop; not shared.
#pragma once

#include <string>
#include <string_view>

#include "winplace/winplace.h"

namespace winplace {

// Tries at placing a window before it stays where the system put it.
inline constexpr int kPlaceTries = 30;
// The size recorded for a window that has not been windowed yet (dp).
inline constexpr int kFallbackWidthDp = 1040, kFallbackHeightDp = 680;

// The desk window as placement sees it in one frame.
struct DeskView {
  bool mayRecordPlace = false;  // not detached, and the active tab does not span the displays
  bool detached = false;
  std::string_view winMode;     // "windowed", "maximized", "fullscreen", or "" before any configuration
  int widthPx = 0;              // 0 before the first frame
  float pixelsPerDp = 0;        // 0 before the first frame
};

// What the window must do after applyRememberedPlace.
struct PlaceStep {
  bool redraw = false;               // placing failed: try again next frame
  std::optional<SizeDp> resizeTo{};  // the last try failed on a fresh store: take this size
};

class DeskPlacement {
 public:
  // Records under `name` in the window's store.
  explicit DeskPlacement(Window window, std::string name = std::string(wingeom::kViewerName))
      : window_(std::move(window)), store_(window_.store()), name_(std::move(name)) {}

  void rememberSize(const DeskView& view, int widthDp, int heightDp);
  void rememberPlace(const DeskView& view);
  PlaceStep applyRememberedPlace(const DeskView& view);

  bool placeDone() const { return placeDone_; }
  int placeTries() const { return placeTries_; }

 private:
  Window window_;
  wingeom::Store& store_;
  const std::string name_;
  bool placeDone_ = false;
  int placeTries_ = 0;
};

}  // namespace winplace
