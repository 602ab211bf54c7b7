#include "viewerapp/workspace/files/file_workspace.h"

#include <algorithm>

#include "gx/layout.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_model.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dock_modes.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/file_pane_look.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/transfer_bridge.h"
#include "viewerapp/workspace/files/transfer_shelf.h"
#include "viewerapp/workspace/files/workspace_geometry.h"

namespace viewerapp {

namespace {

dockMode currentDock(const ui& view) { return view.menuDocks[size_t(sectionIndex(view.tab))]; }

filePaneInputs localInputs(ui& view, App& app, const localPane& pane, bool showHidden) {
  const std::string path = pane.path;
  filePaneInputs in{.errText = pane.err,
                    .note = pane.note,
                    .loading = false,
                    .entries = &sorted(view.local->sorted, pane.entries, pane.listVer, view.local->sort,
                                       redrawWhenSorted(app.weak_from_this())),
                    .listVer = pane.listVer,
                    .showHidden = showHidden,
                    .completions = view.local->sug};
  in.enterFolder = [&view, &app, path](const std::string& name) {
    view.local->sel.clear();
    app.files().localBrowse(path, name);
  };
  in.goToFolder = [&view, &app](const std::string& to) {
    view.local->sel.clear();
    app.files().localBrowse(to, "");
  };
  in.openEntry = [&app, path](const std::string& name) { openLocalFile(app, path, name); };
  return in;
}

filePaneInputs remoteInputs(ui& view, App& app, const remotePane& pane, bool showHidden) {
  const std::string path = pane.path;
  filePaneInputs in{.errText = pane.err,
                    .note = pane.note,
                    .loading = pane.pending,
                    .entries = &sorted(view.remote->sorted, pane.entries, pane.listVer, view.remote->sort,
                                       redrawWhenSorted(app.weak_from_this())),
                    .listVer = pane.listVer,
                    .showHidden = showHidden,
                    .completions = pane.sug};
  in.enterFolder = [&view, &app, path](const std::string& name) {
    view.remote->sel.clear();
    app.files().remoteBrowse(path, name);
  };
  in.goToFolder = [&view, &app](const std::string& to) {
    view.remote->sel.clear();
    app.files().remoteBrowse(to, "");
  };
  in.openEntry = [&app, engine = view.files, path](const std::string& name) {
    if (engine == nullptr) {
      app.logf("files: this session has no transfer engine — open not started");
      return;
    }
    // The copy is fetched over the link and opened once it is in: never on the window's task.
    app.runOnTask("open", [engine, path, name](App&) { engine->openRemoteCopy(path, name); });
  };
  return in;
}

}  // namespace

bool filePanesStacked(ui& view, const gx::Context& ctx, const bridgeCounts& counts) {
  const bridgeSizes bridge = measureBridge(view, ctx, counts);
  return panesStackedFor(currentDock(view), ctx.cs.max.x, ctx.cs.max.y, bridge.column, ctx.metric);
}

gx::Dims zvnFileWorkspace(ui& view, App& app, const frameSnap& fs, const std::vector<shelfLine>& lines,
                          gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  if (!fs.panes) return {area.x, area.y, 0};
  const filesView& panes = *fs.panes;
  const filePaneInputs local = localInputs(view, app, panes.local, fs.showHidden);
  const filePaneInputs remote = remoteInputs(view, app, panes.remote, fs.showHidden);
  const std::string subtitle = remoteSubtitle(panes.remote.pending, fs.s.hostFolder);
  const bridgeCounts counts = unfinishedCounts(fs.xfers);

  const bridgeSizes bridge = measureBridge(view, ctx, counts);
  const bool stacked = panesStackedFor(currentDock(view), area.x, area.y, bridge.column, ctx.metric);
  // Rows come before chrome: short panes make the workspace leave out the bridge's captions, and
  // the shelf under the panes only where they would otherwise show no whole row. (Where the panes
  // keep more rows with the shelf under them than beside the rail's, the rail gives it to the
  // workspace: viewer_layout.cpp.)
  const bool shelfHere = !shelfInRail(view);
  const int shelfPx = shelfHere ? shelfHeightPx(counts.busy, area.y, int(lines.size()), ctx.metric) : 0;
  // What a pane wants: all its parts over a whole row when its folder has one (the rows each
  // pane showed last frame).
  const paneRowSizes rows = paneRowsPx(view, ctx);
  const size_t listed = std::max(view.local->vis.out.size(), view.remote->vis.out.size());
  const int paneWants = ctx.dp(kPaneChromeDp) + rowsKeptFor(listed) * rows.row;
  const int gaps = stacked ? 2 * ctx.dp(kStackedBridgeGapDp) : 0;
  const workspaceParts parts =
      partsForRows(stacked, area.y, shelfHere ? shelfPx + ctx.dp(kShelfGapDp) : 0, stacked ? bridge.row + gaps : 0,
                   stacked ? bridge.bareRow + gaps : 0, paneWants, rows.oneRowPane);
  const bridgeCaptions captions = parts.captions ? bridgeCaptions::Shown : bridgeCaptions::LeftOut;

  const float gapDp = stacked ? kStackedBridgeGapDp : kSideBridgeGapDp;
  auto gap = [&](gx::Context& c) { return stacked ? gx::spacer(c, 0, gapDp) : gx::spacer(c, gapDp, 0); };
  auto panesBlock = [&](gx::Context& c) {
    gx::Context block = c.withConstraints(gx::Constraints::tight(c.cs.max));
    gx::Flex{.axis = stacked ? gx::Axis::Vertical : gx::Axis::Horizontal}.layout(
        block, {gx::Flexed(1,
                           [&](gx::Context& p) {
                             return zvnFilePane(view, app, false, "THIS COMPUTER", "Local workspace",
                                                panes.local.path, local, p);
                           }),
                gx::Rigid(gap),
                gx::Rigid([&](gx::Context& b) {
                  return zvnTransferBridge(view, b, stacked, counts.uploads, counts.downloads, counts.busy, captions);
                }),
                gx::Rigid(gap),
                gx::Flexed(1, [&](gx::Context& p) {
                  return zvnFilePane(view, app, true, "REMOTE FILES", subtitle, panes.remote.path, remote, p);
                })});
    return gx::Dims{c.cs.max.x, c.cs.max.y, 0};
  };

  gx::Context whole = ctx.withConstraints(gx::Constraints::tight(area));
  if (!shelfHere || !parts.shelf) {
    panesBlock(whole);
    return {area.x, area.y, 0};
  }
  // Under the panes the shelf's height is fixed for the frame; the panes take the rest.
  gx::Flex{.axis = gx::Axis::Vertical}.layout(
      whole, {gx::Flexed(1, panesBlock),
              gx::Rigid([&](gx::Context& c) { return gx::spacer(c, 0, kShelfGapDp); }),
              gx::Rigid([&](gx::Context& c) {
                gx::Context shelf = c.withConstraints(gx::Constraints::tight({c.cs.max.x, shelfPx}));
                return zvnTransferShelf(view, shelf, fs.xfers, lines, fs.totalUp, fs.totalDown, false);
              })});
  return {area.x, area.y, 0};
}

}  // namespace viewerapp
