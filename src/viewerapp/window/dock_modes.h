// The five workspaces of a session tab and the dock mode of each: whether the session menu sits
// in a side rail beside the workspace or in a bar across it. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "gx/context.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {

// Workspace indexes (`tab` of the view controller).
inline constexpr int kTabScreen = 0;
inline constexpr int kTabFiles = 1;
inline constexpr int kTabTunnel = 2;
inline constexpr int kTabChat = 3;
inline constexpr int kTabDrive = 4;
inline constexpr int kTabCount = 5;

// 0 auto (side rail, or bar in a portrait window), 1 bar, 2 side; any other value is auto.
using dockMode = uint8_t;
inline constexpr dockMode kDockAuto = 0;
inline constexpr dockMode kDockBar = 1;
inline constexpr dockMode kDockSide = 2;

// "Menu · Auto", "Menu · Top" or "Menu · Side": the dock toggle's text.
std::string_view dockModeLabel(dockMode mode);
// auto → bar → side → auto; any other value → auto.
dockMode nextDockMode(dockMode mode);

dockMode toDockMode(DockMode mode);
DockMode fromDockMode(dockMode mode);
std::array<dockMode, kTabCount> toDockModes(const std::array<DockMode, 5>& modes);

// The workspace index a `tab` value stands for: itself within 0..4, else the screen.
int sectionIndex(int tab);

// Whether the session menu takes the side form: not when the workspace's mode is bar, nor when it
// is auto in a portrait window.
bool controlsVertical(dockMode mode, bool portrait);

// Side-rail widths in px: 240 dp for the menu alone, 340 dp for the menu above a workspace panel
// or the shelf; 184 and 260 dp when the maximum width is below 480 dp.
inline constexpr float kNarrowRailBelowDp = 480;
int dockWidth(const gx::Context& ctx);
int sectionDockWidth(const gx::Context& ctx);

}  // namespace viewerapp
