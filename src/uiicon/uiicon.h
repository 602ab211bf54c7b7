// uiicon: the 38 line icons of the interface, drawn in code into a square of one colour.
//
// An icon is a Kind (1 to 38); 0 means "no icon" and any other value draws nothing, but every
// kind reports the square it was given, so a caller's layout never depends on the kind. Shapes
// are designed on a grid of fractions of the side and stroked max(1 px, 0.09 × side) wide;
// nothing is clipped to the square. The navigation and workspace icons of the home and session
// screens are drawn elsewhere.
//
//   uiicon::Draw(ctx, uiicon::Save, ink, 16);                 // a 16 dp floppy disk
//   row.layout(ctx, {gx::Rigid(uiicon::Widget{uiicon::Pencil, ink, 15}), ...});
//
// Thread: the window's UI thread (it records into the frame's operation list).
#pragma once

#include "gx/context.h"

namespace uiicon {

using Kind = int;

inline constexpr Kind None = 0;
inline constexpr Kind Lock = 1;
inline constexpr Kind Screen = 2;
inline constexpr Kind Chat = 3;
inline constexpr Kind AppWindow = 4;
inline constexpr Kind Sun = 5;
inline constexpr Kind Moon = 6;
inline constexpr Kind Horizon = 7;
inline constexpr Kind Speaker = 8;
inline constexpr Kind SpeakerOff = 9;
inline constexpr Kind Minimize = 10;
inline constexpr Kind People = 11;
inline constexpr Kind Refresh = 12;
inline constexpr Kind Eye = 13;
inline constexpr Kind EyeOff = 14;
inline constexpr Kind Check = 15;
inline constexpr Kind CircleCross = 16;
inline constexpr Kind Cross = 17;
inline constexpr Kind Warning = 18;
inline constexpr Kind Star = 19;
inline constexpr Kind StarOff = 20;
inline constexpr Kind Pencil = 21;
inline constexpr Kind Clock = 22;
inline constexpr Kind Unlock = 23;
inline constexpr Kind OpenExternal = 24;
inline constexpr Kind ArrowLeft = 25;
inline constexpr Kind Key = 26;
inline constexpr Kind ArrowRight = 27;
inline constexpr Kind Network = 28;
inline constexpr Kind Pulse = 29;
inline constexpr Kind ThreeCircles = 30;
inline constexpr Kind Aperture = 31;
inline constexpr Kind Power = 32;
inline constexpr Kind DockBar = 33;
inline constexpr Kind DockSide = 34;
inline constexpr Kind Keyboard = 35;
inline constexpr Kind FileFolder = 36;
inline constexpr Kind Save = 37;
inline constexpr Kind Language = 38;
inline constexpr Kind kLastKind = Language;

// The stroke width of an icon `sidePx` pixels large.
float strokeWidth(float sidePx);

// Paints `kind` into the square from the current origin to (side, side), side = sizeDp in whole
// pixels, and returns that square (baseline 0), also for kinds that draw nothing.
gx::Dims Draw(gx::Context& ctx, Kind kind, gx::Color color, float sizeDp);

// Draw as a layout widget (a value: keep it, copy it, pass it where a gx::Widget is wanted).
struct Widget {
  Kind kind = None;
  gx::Color color{};
  float sizeDp = 16;
  gx::Dims operator()(gx::Context& ctx) const { return Draw(ctx, kind, color, sizeDp); }
};

// The theme chooser's icons: modes 0 Nightshine, 1 Sunshine, 2 Sunrise, 3 follow the system
// show Moon, Sun, Horizon and Screen; any other value shows Sun.
Kind themeModeKind(int mode);
// The access levels 0, 1 and 2 of the key editor show Eye, Keyboard and Key; others nothing.
Kind accessLevelKind(int level);

}  // namespace uiicon
