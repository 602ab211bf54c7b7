// The choices the files workspace makes each frame from its size and the session: whether the
// panes stand one above the other, whether the transfer shelf sits under them (or in the side
// rail) and how tall it is, what it leaves out so that its panes keep a whole row, and the remote
// pane's subtitle.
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

// A pane narrower than this shows no whole row: the list's padding and scroll room, the row's
// insets and icon leave under a dozen letters of a name.
inline constexpr float kPaneLeastWidthDp = 150;

// The bridge's size between the panes (px): its height between stacked panes with and without its
// captions, and its width beside panes side by side.
struct bridgeSizes {
  int row = 0;
  int bareRow = 0;
  int column = 0;
};

// A stage shorter than this cannot stack two panes that keep a few rows under their chrome (two
// of kPaneWantsDp, below, with the bridge's row of about 60 dp and its gaps between them).
inline constexpr float kStackedPanesFromDp = 520;

// Bar stacks, side never does, auto stacks when the workspace is narrower than 960 dp, unless it
// is too short to stack: then its panes stand side by side, as long as each keeps
// kPaneLeastWidthDp beside a bridge `bridgeColumnPx` wide.
bool panesStackedFor(dockMode mode, int widthPx, int heightPx, int bridgeColumnPx, const gx::Metric& metric);

// The shelf sits under the panes in bar mode, in auto mode in a portrait window, and whenever
// the rail is folded; otherwise the session layout shows it in the side rail (but see
// sideShelfPlace).
bool shelfUnderPanes(dockMode mode, bool portrait, bool railFolded);

// The shelf's height (px) under the panes of a workspace `heightPx` high with `lines` shelf lines.
int shelfHeightPx(bool busy, int heightPx, int lines, const gx::Metric& metric);

// A pane this tall keeps all its parts above a whole row (kPaneChromeDp and a row of about 38 dp).
inline constexpr float kPaneWantsDp = 220;
// What a pane's parts above its rows take: the header 60, the path row 43, the toolbar 45 and
// the column titles 29 dp. It is the toolbar of one row: a pane too narrow for it (under about
// 400 dp, side by side or at the smallest sizes) takes more, and there its own parts give way by
// what they measure (chromeForRows), not by this.
inline constexpr float kPaneChromeDp = 180;

// The height (px) of a pane that shows one whole row and nothing above it, and of each row more.
struct paneRowSizes {
  int oneRowPane = 0;
  int row = 0;
};

// The whole rows, up to kPaneRowsKept, that each pane shows with its parts given way, in a stage
// `stagePx` whose bottom `shelfPx` (the shelf and its gap; 0 for none) the shelf takes. A pane
// narrower than kPaneLeastWidthDp shows none.
int wholeRowsIn(dockMode mode, gx::Point stagePx, int shelfPx, const bridgeSizes& bridge, const paneRowSizes& rows,
                const gx::Metric& metric);

// Where the shelf goes in the side form, with the rail open on the Files tab, in a workspace area
// `areaPx` (the rail, its gap and the stage): in the rail, `railWithShelfPx` wide (the shelf costs
// the panes width), or under the panes, `shelfUnderPx` high (it costs them height, beside a rail
// `railAlonePx` wide), whichever leaves the panes more whole rows (up to kPaneRowsKept); the rail
// when both leave as many. Where neither leaves a whole row the rail gives the shelf to the panes,
// which leave it out if that gives them a row (partsForRows).
enum class shelfPlace { Rail, UnderPanes };
shelfPlace sideShelfPlace(dockMode mode, gx::Point areaPx, int railWithShelfPx, int railAlonePx, int railGapPx,
                          int shelfUnderPx, const bridgeSizes& bridge, const paneRowSizes& rows,
                          const gx::Metric& metric);

struct workspaceParts {
  bool captions = true;       // under the bridge's buttons
  bool shelf = true;          // under the panes, where it is there at all
  bool bridgeBeside = false;  // the bridge a column beside stacked panes rather than a row between them
  bool operator==(const workspaceParts&) const = default;
};
// The height (px) stacked panes give the bridge between them, with its captions and without them,
// each with the gaps either side.
struct stackedBridgePx {
  int full = 0;
  int bare = 0;
};
// In a workspace `heightPx` high: `shelfPx` is the shelf under the panes with its gap (0 when the
// rail holds it), `bridge` what the bridge takes from stacked panes (side by side it takes no
// height from them), `paneWantsPx` the height a pane wants for all its parts over a whole row
// (none for an empty folder), `oneRowPx` the height of a pane that shows one whole row and nothing
// above it. The bridge's captions give way to stacked panes shorter than they want, before the
// panes' own parts do; the shelf only where the panes would otherwise show no whole row, so that a
// running transfer keeps its progress and its cancel in sight; and where stacked panes still show
// no whole row with the bare bridge between them, the bridge moves beside them.
workspaceParts partsForRows(bool stacked, int heightPx, int shelfPx, const stackedBridgePx& bridge, int paneWantsPx,
                            int oneRowPx);

// "Loading remote host…" while the listing is pending; "Remote host" without a shared folder;
// else "Shared folder · " and the folder's last "/" element (a folder with "\" shows whole),
// cut as a name is shown (shownName).
std::string remoteSubtitle(bool pending, const std::string& hostFolder);

}  // namespace viewerapp
