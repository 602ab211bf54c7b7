// viewerapp/workspace/files: the files workspace's drawing — panes, rows, path row, keys, drag and
// drop, the transfer shelf and pill, the bridge, file dialogs — over the files object's models.
//
// The Files tab of a session window: the local pane and the remote pane side by side (or one
// above the other), the transfer bridge between them and, unless the side rail holds it, the
// transfer shelf under them. It keeps no state of its own: each frame it takes the frame's copies
// (both panes, the transfer rows and totals, the shelf lines), picks the panes' titles and
// subtitles, gives each pane its three actions (enter a folder, go to a path, open a file) and
// counts the unfinished transfers for the bridge. Rows come before chrome only where a pane would
// otherwise show none: between stacked panes too short for their parts over a whole row it leaves
// out the bridge's captions, then the panes give up their own parts, and the shelf under the panes
// goes last (workspace_geometry.h, pane_geometry.h).
//
// Thread: the window task of the tab.
#pragma once

#include <vector>

#include "gx/context.h"
#include "viewerapp/workspace/files/transfer_bridge.h"
#include "viewerapp/workspace/files/xfer_rows.h"

namespace viewerapp {

class App;
struct frameSnap;
struct ui;

// Whether the panes stand one above the other in a workspace as big as the context allows, with
// a bridge counting `counts`.
bool filePanesStacked(ui& view, const gx::Context& ctx, const bridgeCounts& counts = {});

// The workspace over the context's whole area. `fs` must hold the panes (snapPanes::Take).
gx::Dims zvnFileWorkspace(ui& view, App& app, const frameSnap& fs, const std::vector<shelfLine>& lines,
                          gx::Context& ctx);

}  // namespace viewerapp
