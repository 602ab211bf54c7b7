// The choices the files workspace makes each frame from its size and the session: whether the
// panes stand one above the other, whether the transfer shelf sits under them (or in the side
// rail) and how tall it is, the remote pane's subtitle, and the unfinished transfers the bridge
// counts.
//
// Pure; the workspace (file_workspace.cpp) calls these on the window task.
#pragma once

#include <string>
#include <vector>

#include "gx/geom.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/window/dock_modes.h"

namespace viewerapp {

// In auto mode the panes stack below this workspace width.
inline constexpr float kPanesSideBySideFromDp = 960;
// The gaps around the bridge: between stacked panes, and between panes side by side.
inline constexpr float kStackedBridgeGapDp = 7;
inline constexpr float kSideBridgeGapDp = 8;
// The shelf under the panes: the gap above it, its idle height, and while busy a base and a step
// per line, up to two fifths of the room the column offers it.
inline constexpr float kShelfGapDp = 9;
inline constexpr float kShelfIdleDp = 108;
inline constexpr float kShelfBaseDp = 64;
inline constexpr float kShelfLineDp = 24;

// Bar stacks, side never does, auto stacks when the workspace is narrower than 960 dp.
bool panesStackedFor(dockMode mode, int widthPx, const gx::Metric& metric);

// The shelf sits under the panes in bar mode, in auto mode in a portrait window, and whenever
// the rail is folded; otherwise the session layout shows it in the side rail.
bool shelfUnderPanes(dockMode mode, bool portrait, bool railFolded);

// The shelf's height (px) under the panes of a workspace `heightPx` high with `lines` shelf lines.
int shelfHeightPx(bool busy, int heightPx, int lines, const gx::Metric& metric);

// "Loading remote host…" while the listing is pending; "Remote host" without a shared folder;
// else "Shared folder · " and the folder's last "/" element (a folder with "\" shows whole),
// cut as a name is shown (shownName).
std::string remoteSubtitle(bool pending, const std::string& hostFolder);

}  // namespace viewerapp
