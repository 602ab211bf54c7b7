#include "viewerapp/workspace/viewer_layout.h"

#include <algorithm>

#include "gx/layout.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/connecting_view.h"
#include "viewerapp/workspace/files/file_pane_look.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/transfer_bridge.h"
#include "viewerapp/workspace/files/transfer_shelf.h"
#include "viewerapp/workspace/files/xfer_rows.h"
#include "viewerapp/workspace/files/workspace_geometry.h"
#include "viewerapp/workspace/header_chips.h"
#include "viewerapp/workspace/screen_view.h"
#include "viewerapp/workspace/session_controls.h"
#include "viewerapp/workspace/session_header.h"
#include "viewerapp/workspace/workspace_stage.h"

namespace viewerapp {

namespace {

constexpr float kRailGapDp = 10;       // between the rail and the stage
constexpr float kRailLowerGapDp = 10;  // between the rail's controls and what it holds under them

bool sideForm(const ui& view) {
  return controlsVertical(view.menuDocks[size_t(sectionIndex(view.tab))], view.portrait);
}

// The open rail's width: wider while it holds a workspace or the shelf.
int openRailWidth(const ui& view, const gx::Context& ctx) {
  return railHoldsWorkspace(view) || railHoldsShelf(view) ? sectionDockWidth(ctx) : dockWidth(ctx);
}

gx::Dims rail(ui& view, App& app, const frameSnap& fs, gx::Widget body, gx::Context& ctx) {
  if (view.railFolded) return foldedRail(view, fs.s.chatUnread, ctx);
  const bool holdsWorkspace = railHoldsWorkspace(view);
  const bool holdsShelf = railHoldsShelf(view);
  const int width = openRailWidth(view, ctx);
  gx::Context sized = ctx.withConstraints({{width, ctx.cs.max.y}, {width, ctx.cs.max.y}});
  auto controls = [&](gx::Context& c) {
    return zvnSessionControls(view, app, fs.s.monitorCount, fs.s.monitorIndex, fs.s.chatUnread, true, c);
  };
  if (!holdsWorkspace && !holdsShelf) {
    controls(sized);
    return {width, ctx.cs.max.y, 0};
  }
  auto lower = [&](gx::Context& c) -> gx::Dims {
    if (holdsWorkspace) return body(c);
    return view.sideShelf(c);
  };
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      sized, {gx::Rigid(controls), gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, kRailLowerGapDp); }),
              gx::Flexed(1, lower)});
}

// Whether the rail, as tall as ctx, has room under its controls for the shelf's header and first
// line; in less, the shelf's texts would be drawn over each other (at the larger text sizes in a
// small window).
bool railFitsShelf(ui& view, App& app, const frameSnap& fs, const std::vector<shelfLine>& lines, gx::Context& ctx) {
  const int width = sectionDockWidth(ctx);
  gx::Context sized = ctx.withConstraints({{width, 0}, {width, ctx.cs.max.y}});
  const int controls = gx::measure(sized, [&](gx::Context& c) {
                         return zvnSessionControls(view, app, fs.s.monitorCount, fs.s.monitorIndex, fs.s.chatUnread,
                                                   true, c);
                       }).dims.h;
  const int room = ctx.cs.max.y - controls - ctx.dp(kRailLowerGapDp);
  return room >= shelfLeastHeightPx(view, sized, fs.xfers, lines, fs.totalUp, fs.totalDown);
}

// The rail gives its shelf to the files workspace, under the panes, where that leaves the panes
// more whole rows than beside it (the shelf in the rail costs them width, under them height), and
// where the rail has no room for it.
bool railGivesShelfWay(ui& view, App& app, const frameSnap& fs, gx::Context& ctx) {
  if (!sideForm(view) || !railHoldsShelf(view)) return false;
  const dockMode mode = view.menuDocks[size_t(sectionIndex(view.tab))];
  const int railGap = ctx.dp(kRailGapDp);
  const int stageHeight = ctx.cs.max.y;
  const std::vector<shelfLine> lines = flattenShelf(groupXfers(fs.xfers), view.shelf->openBatches);
  if (!railFitsShelf(view, app, fs, lines, ctx)) return true;
  const bridgeCounts counts = unfinishedCounts(fs.xfers);
  const int shelfUnder =
      shelfHeightPx(counts.busy, stageHeight, int(lines.size()), ctx.metric) + ctx.dp(kShelfGapDp);
  // The stage the workspace is given: as tall as the rail, so the bridge and rows measure alike.
  gx::Context stage = ctx.withConstraints(gx::Constraints::tight({ctx.cs.max.x, stageHeight}));
  const shelfPlace place =
      sideShelfPlace(mode, ctx.cs.max, sectionDockWidth(ctx), dockWidth(ctx), railGap, shelfUnder,
                     measureBridge(view, stage, counts), paneRowsPx(view, stage), ctx.metric);
  return place == shelfPlace::UnderPanes;
}

// The side form of the Screen workspace, placed as the rail, its gap and the stage in a row, but
// with the stage laid out first: the rail's zoom readout then names the scale the picture is drawn
// at in this same frame (the picture's fit depends on the stage's size, which the dock mode has
// just changed). The open rail's width does not depend on the stage.
gx::Dims stageBeforeRail(ui& view, App& app, const frameSnap& fs, gx::Widget body, gx::Widget stage,
                         gx::Context& full) {
  const gx::Point area = full.cs.max;
  const int railWidth = std::min(area.x, openRailWidth(view, full));
  const int stageLeft = std::min(area.x, railWidth + full.dp(kRailGapDp));
  gx::Context stageCtx = full.withConstraints(gx::Constraints::tight({area.x - stageLeft, area.y}));
  const gx::Measured drawnStage = gx::measure(stageCtx, stage);
  gx::Context railCtx = full.withConstraints({{0, area.y}, area});
  const gx::Measured drawnRail = gx::measure(railCtx, [&](gx::Context& c) { return rail(view, app, fs, body, c); });
  full.ops.call(drawnRail.call);
  {
    auto at = full.ops.pushOffset({float(stageLeft), 0});
    full.ops.call(drawnStage.call);
  }
  return {area.x, area.y, 0};
}

gx::Dims workspaceArea(ui& view, App& app, const frameSnap& fs, gx::Widget body, gx::Context& ctx) {
  view.shelf->railGaveWay = false;  // the rail's own rule first, then what the stage needs
  view.shelf->railGaveWay = railGivesShelfWay(view, app, fs, ctx);
  auto screen = [&](gx::Context& c) { return screenView(view, app, c); };
  const gx::Widget content = railHoldsWorkspace(view) ? gx::Widget(screen) : body;
  auto stage = [&](gx::Context& c) {
    return zvnWorkspaceStage(view, app, content, fs.s.monitorCount, fs.s.monitorIndex, c);
  };
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  if (!sideForm(view)) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        full, {gx::Rigid([&](gx::Context& c) { return zvnWorkspaceSectionBar(view, fs.s.chatUnread, c); }),
               gx::Rigid([](gx::Context& c) { return gx::spacer(c, 0, 10); }), gx::Flexed(1, stage)});
  }
  if (view.tab == kTabScreen && !view.railFolded) return stageBeforeRail(view, app, fs, body, stage, full);
  return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
      full, {gx::Rigid([&](gx::Context& c) { return rail(view, app, fs, body, c); }),
             gx::Rigid([](gx::Context& c) { return gx::spacer(c, kRailGapDp, 0); }), gx::Flexed(1, stage)});
}

}  // namespace

bool sessionLive(const ui& view, const frameSnap& fs) {
  return fs.linked && !view.pinPending && fs.s.state == kStateConnected;
}

bool railHoldsWorkspace(const ui& view) {
  return sideForm(view) && !view.railFolded &&
         (view.tab == kTabTunnel || view.tab == kTabChat || view.tab == kTabDrive);
}

bool railHoldsShelf(const ui& view) {
  return view.tab == kTabFiles && shelfInRail(view) && static_cast<bool>(view.sideShelf);
}

gx::Dims zvnViewerColumn(ui& view, App& app, const frameSnap& fs, gx::Widget body, gx::Context& ctx) {
  const bool live = sessionLive(view, fs);
  auto header = [&](gx::Context& c) { return zvnSessionHeader(view, app, fs, live, c); };
  auto area = [&](gx::Context& c) -> gx::Dims {
    const bool connecting = fs.s.state == kStateConnecting || fs.s.state == kStateWaitingConsent;
    gx::Context full = c.withConstraints(gx::Constraints::tight(c.cs.max));
    if (!fs.linked || (!view.pinPending && connecting)) {
      return zvnConnectingView(view, fs.s.state, app, fs.s.errMsg, full);
    }
    return gx::Inset::uniform(8).layout(full, [&](gx::Context& cc) -> gx::Dims {
      gx::Context inner = cc.withConstraints(gx::Constraints::tight(cc.cs.max));
      if (view.pinPending) return body(inner);
      return workspaceArea(view, app, fs, body, inner);
    });
  };
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  auto access = [&](gx::Context& c) { return zvnAccessLine(view, app, c); };
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, {gx::Rigid(header), gx::Rigid(access), gx::Flexed(1, area)});
}

gx::Dims zvnViewerLayout(ui& view, App& app, const frameSnap& fs, gx::Widget body, gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  paintRect(ctx, area, paletteColor(Role::WindowBackground));
  zvnWorkspaceBackdrop(ctx);
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(area));
  gx::Stack{}.layout(full, {gx::Stacked([&](gx::Context& c) { return zvnViewerColumn(view, app, fs, body, c); }),
                            gx::Expanded([&](gx::Context& c) { return view.receipt.layoutToast(view.th, c); })});
  return {area.x, area.y, 0};
}

}  // namespace viewerapp
