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
  // the shelf under the panes only where they would otherwise show no whole row; stacked panes
  // that still show none have the bridge beside them rather than between them. (Where the panes
  // keep more rows with the shelf under them than beside the rail's, the rail gives it to the
  // workspace: viewer_layout.cpp.)
  const bool shelfHere = !shelfInRail(view);
  const int shelfPx = shelfHere ? shelfHeightPx(counts.busy, area.y, int(lines.size()), ctx.metric) : 0;
  // What a pane wants: all its parts over a whole row when its folder has one (the rows each
  // pane showed last frame).
  const paneRowSizes rows = paneRowsPx(view, ctx);
  const size_t listed = std::max(view.local->vis.out.size(), view.remote->vis.out.size());
  const int paneWants = ctx.dp(kPaneChromeDp) + rowsKeptFor(listed) * rows.row;
  const int gap = ctx.dp(kStackedBridgeGapDp);
  const stackedBridgePx bridgeTakes{.full = stacked ? bridge.row + 2 * gap : 0,
                                    .bare = stacked ? bridge.bareRow + 2 * gap : 0};
  const workspaceParts parts = partsForRows(stacked, area.y, shelfHere ? shelfPx + ctx.dp(kShelfGapDp) : 0,
                                            bridgeTakes, paneWants, rows.oneRowPane);
  const bridgeCaptions captions = parts.captions ? bridgeCaptions::Shown : bridgeCaptions::LeftOut;
  const bridgePlace place = parts.bridgeBeside ? bridgePlace::BesideStacked : bridgePlace::Between;

  auto localPane = [&](gx::Context& p) {
    return zvnFilePane(view, app, false, "THIS COMPUTER", "Local workspace", panes.local.path, local, p);
  };
  auto remotePane = [&](gx::Context& p) {
    return zvnFilePane(view, app, true, "REMOTE FILES", subtitle, panes.remote.path, remote, p);
  };
  auto bridgeUnits = [&](gx::Context& b) {
    return zvnTransferBridge(view, b, stacked, counts.uploads, counts.downloads, counts.busy, captions, place);
  };
  auto stackedGap = [](gx::Context& c) { return gx::spacer(c, 0, kStackedBridgeGapDp); };
  auto sideGap = [](gx::Context& c) { return gx::spacer(c, kSideBridgeGapDp, 0); };
  auto panesBlock = [&](gx::Context& c) {
    gx::Context block = c.withConstraints(gx::Constraints::tight(c.cs.max));
    if (parts.bridgeBeside) {
      // The panes still one above the other, each with its half of the height; the bridge beside
      // them, its buttons where they meet.
      auto column = [&](gx::Context& cc) {
        gx::Context tight = cc.withConstraints(gx::Constraints::tight(cc.cs.max));
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(
            tight, {gx::Flexed(1, localPane), gx::Rigid(stackedGap), gx::Flexed(1, remotePane)});
      };
      gx::Flex{.axis = gx::Axis::Horizontal}.layout(
          block, {gx::Flexed(1, column), gx::Rigid(sideGap), gx::Rigid(bridgeUnits)});
      return gx::Dims{c.cs.max.x, c.cs.max.y, 0};
    }
    const gx::Widget gapWidget = stacked ? gx::Widget(stackedGap) : gx::Widget(sideGap);
    gx::Flex{.axis = stacked ? gx::Axis::Vertical : gx::Axis::Horizontal}.layout(
        block, {gx::Flexed(1, localPane), gx::Rigid(gapWidget), gx::Rigid(bridgeUnits), gx::Rigid(gapWidget),
                gx::Flexed(1, remotePane)});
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
