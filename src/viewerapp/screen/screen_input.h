// The picture's input for one frame: pointer, wheel, key, text and focus events become control
// messages for the host while the session has control, and local zoom and pan while it does
// not. Runs on the window task from inside the picture view, after the scroll bars took their
// events; everything it changes in the view lives in screenUI.
//
//   auto g = layoutPicture(ui, W, H, w, h);
//   auto [K, L] = pictureOrigin(W, H, g, ui);
//   auto asks = handleScreenEvents(ui, app, events, {K, L, g.m, g.t, g.ox, g.oy});
//   if (asks.focus) ...give the picture keyboard focus...; if (asks.frame) ...invalidate...
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "viewerapp/screen/input_events.h"
#include "viewerapp/screen/screen_app.h"
#include "viewerapp/screen/screen_ui.h"

namespace viewerapp {

// Scroll amounts are limited to this on each axis.
inline constexpr float kMaxScroll = 2000;
// A view-only arrow key pans this many stage pixels.
inline constexpr double kViewOnlyPanStep = 60;

// Where the picture lies this frame: its corner (K, L), its scaled size m × t and half its
// overflow (ox, oy).
struct pictureSpot {
  int64_t K = 0;
  int64_t L = 0;
  int64_t m = 0;
  int64_t t = 0;
  double ox = 0;
  double oy = 0;
};

// What the events ask of the window.
struct screenInputAsks {
  bool focus = false;  // give the picture keyboard focus (on every pointer press)
  bool frame = false;  // draw another frame (local zoom or pan changed)
};

screenInputAsks handleScreenEvents(screenUI& ui, screenApp& app, std::span<const screenEvent> events,
                                   const pictureSpot& spot);

// Local pan and zoom keys of a session without control: "+" and "=" zoom in, "-" zooms out, the
// arrows pan by 60 within the overflow.
void applyViewOnlyKey(screenUI& ui, std::string_view name, double ox, double oy);

// Releases every held button and modifier on the remote (with control), marks the picture
// hidden, and forgets the pointer. The window calls it when a tab stops or starts being shown;
// app is null for a tab without a session.
void resetScreenInput(screenUI& ui, screenApp* app);

}  // namespace viewerapp
