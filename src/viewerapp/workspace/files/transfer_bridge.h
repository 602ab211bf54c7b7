// The transfer bridge: the small card between the two file panes, drawn in the chrome palette,
// with UPLOAD (the local selection to the remote folder), DOWNLOAD (the remote selection to the
// local folder) and, while anything is unfinished, STOP ALL. Under each of the first two a yellow
// count tells how many transfers of that direction are unfinished. Beside panes that stand side by
// side it is a column with arrows pointing left and right; between stacked panes (local on top)
// a row with arrows pointing down and up. It only draws: its clickables (uploadBtn, downloadBtn,
// the shelf state's cancelAllBtn) are read by the frame controller (handleFiles, file_actions.h).
// Between stacked panes too short for their rows it leaves its captions out; where even without
// them a pane would show no whole row, it stands as a column beside the stacked panes, at the
// height where they meet, still with the arrows pointing down and up.
//
//   viewerapp::zvnTransferBridge(view, ctx, stacked, uploads, downloads, busy);
//
// Thread: the window's UI thread.
#pragma once

#include <vector>

#include "gx/context.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/workspace/files/workspace_geometry.h"

namespace viewerapp {

struct ui;

// The unfinished rows of a frame's copies, by direction; busy when there is any.
struct bridgeCounts {
  int uploads = 0;
  int downloads = 0;
  bool busy = false;
};
bridgeCounts unfinishedCounts(const std::vector<xferView>& rows);

// The space between two units: across the row form, and down the column form.
inline constexpr float kBridgeRowGapDp = 20;
inline constexpr float kBridgeColumnGapDp = 14;

// Whether the units write their captions ("UPLOAD", ...) under their buttons.
enum class bridgeCaptions { Shown, LeftOut };

// Where it stands: between the panes, or beside stacked panes (a column, captions left out).
enum class bridgePlace { Between, BesideStacked };

gx::Dims zvnTransferBridge(ui& view, gx::Context& ctx, bool stacked, int uploads, int downloads, bool busy,
                           bridgeCaptions captions = bridgeCaptions::Shown,
                           bridgePlace place = bridgePlace::Between);

// The bridge's sizes for `counts` in a context as big as the workspace's stage: its height between
// stacked panes with and without its captions, and its width beside panes side by side.
bridgeSizes measureBridge(ui& view, const gx::Context& ctx, const bridgeCounts& counts);

}  // namespace viewerapp
