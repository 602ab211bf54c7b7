// The floating bar of full screen: the toolbox (the grip, fold, zoom, fit and 1:1, the monitor
// choice, then Chat, the drive, Win, Ctrl+Alt+Del, remote sound, Exit FS and Disconnect) or,
// folded, the small cube with the viewer mark. It can be dragged anywhere in the window by its
// grip or the cube; placeFloatingBar keeps it inside, 14 dp from the bottom right the first time.
// The zoom and monitor buttons are the session menu's own clickables.
//
//   gx::Dims d = viewerapp::chrome(ctx, th, [&](gx::Context& c) { return fsToolbox(view, app, unread, n, i, c); });
//
// Thread: the window's UI thread.
#pragma once

#include <cstdint>

#include "gx/context.h"
#include "gx/geom.h"

namespace viewerapp {

class App;
struct ui;

inline constexpr gx::Color kToolboxFill{20, 22, 29, 190};
inline constexpr gx::Color kToolboxButtonFill{42, 46, 58, 180};
inline constexpr gx::Color kToolboxInk{231, 234, 241, 255};
inline constexpr gx::Color kToolboxAmber{255, 208, 107, 255};
inline constexpr gx::Color kToolboxRed{240, 138, 138, 255};
inline constexpr gx::Color kToolboxScaleInk{169, 182, 198, 255};
inline constexpr float kFloatingBarMarginDp = 14;

// Where the bar stands this frame: the first time `marginPx` from the bottom-right corner; then
// its position kept within 0..(window − size) on each axis. onLeft: its centre lies left of the
// window's centre.
struct barPlacement {
  gx::PointF pos;
  bool onLeft = false;
};
barPlacement placeFloatingBar(gx::PointF pos, bool placed, gx::Point size, gx::Point window, float marginPx);

// "Chat" or "Chat (12)".
std::string toolboxChatLabel(int unread);

gx::Dims fsToolbox(ui& view, App& app, int unread, int64_t monitors, int64_t monitorIndex, gx::Context& ctx);
// The cube: the viewer mark at 26 dp in a 9 dp inset on the toolbox's fill, on fsCubeBtn.
gx::Dims fsCube(ui& view, gx::Context& ctx);

}  // namespace viewerapp
