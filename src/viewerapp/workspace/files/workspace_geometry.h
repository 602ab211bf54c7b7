// The choices the files workspace makes each frame from its size and the session: whether the
// panes stand one above the other, whether the transfer shelf sits under them (or in the side
// rail) and how tall it is, what it leaves out so that its panes keep their rows, the remote
// pane's subtitle, and the unfinished transfers the bridge counts.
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

// A stage shorter than this cannot stack two panes that keep their rows (two of kPaneWantsDp,
// below, with the bridge's row of about 60 dp and its gaps between them).
inline constexpr float kStackedPanesFromDp = 520;
// The stage, `heightPx` high, is too short for stacked panes: in the auto dock its panes stand
// side by side, and the side rail leaves the shelf out so that they have its width.
bool stageTooShortToStack(int heightPx, const gx::Metric& metric);

// Bar stacks, side never does, auto stacks when the workspace is narrower than 960 dp, unless it
// is too short to stack (stageTooShortToStack).
bool panesStackedFor(dockMode mode, int widthPx, int heightPx, const gx::Metric& metric);

// The shelf sits under the panes in bar mode, in auto mode in a portrait window, and whenever
// the rail is folded; otherwise the session layout shows it in the side rail, unless the stage is
// too short to stack the panes: there it is left out.
bool shelfUnderPanes(dockMode mode, bool portrait, bool railFolded);

// The shelf's height (px) under the panes of a workspace `heightPx` high with `lines` shelf lines.
int shelfHeightPx(bool busy, int heightPx, int lines, const gx::Metric& metric);

// A pane this tall keeps its path row, its toolbar and its column titles above a few whole rows
// (about 44 + 38 + 25 + 3 x 38 dp; its header gives way first). Panes shorter than this make the
// workspace leave out its own chrome before theirs: the captions under the bridge's buttons
// first, then the shelf under the panes (the bridge keeps its counts and STOP ALL).
inline constexpr float kPaneWantsDp = 220;

struct workspaceParts {
  bool captions = true;  // under the bridge's buttons
  bool shelf = true;     // under the panes, where it is there at all
  bool operator==(const workspaceParts&) const = default;
};
// In a workspace `heightPx` high: `shelfPx` is the shelf under the panes with its gap (0 when the
// rail holds it), `bridgePx` and `bareBridgePx` the bridge's height with and without its captions
// between stacked panes (side by side the bridge takes no height from them).
workspaceParts partsForRows(bool stacked, int heightPx, int shelfPx, int bridgePx, int bareBridgePx,
                            const gx::Metric& metric);

// "Loading remote host…" while the listing is pending; "Remote host" without a shared folder;
// else "Shared folder · " and the folder's last "/" element (a folder with "\" shows whole),
// cut as a name is shown (shownName).
std::string remoteSubtitle(bool pending, const std::string& hostFolder);

}  // namespace viewerapp
