// The per-frame controller of a session tab: snapshot, input in a fixed order, the picture's
// visibility, orientation, the body (session window or full-screen stack), at most one dialog, the
// pane layout written back, and the parked drop routed on every way out.
#include <algorithm>

#include "gx/layout.h"
#include "gx/text.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/files/files.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/workspace/chat_panel.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/dialog_keys.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/file_dialogs.h"
#include "viewerapp/workspace/files/file_workspace.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/fs_toolbox.h"
#include "viewerapp/workspace/handover_panel.h"
#include "viewerapp/workspace/pin_prompt.h"
#include "viewerapp/workspace/screen_view.h"
#include "viewerapp/workspace/session_controls.h"
#include "viewerapp/workspace/files/transfer_pill.h"
#include "viewerapp/workspace/files/transfer_shelf.h"
#include "viewerapp/workspace/tunnel_workspace.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_layout.h"
#include "viewerapp/workspace/viewer_panel.h"
#include "viewerapp/workspace/workspace_stage.h"

namespace viewerapp {

namespace {

// Routes the parked drop however the frame ends, a fault included.
struct dropRouter {
  ui& view;
  App& app;
  const gx::Context& ctx;
  ~dropRouter() { view.resolveDrop(app, ctx); }
};

// The rail's shelf draws from this frame's copies: it is unbound however the frame ends, and the
// rail's choice to give it way is made again in the next.
struct shelfBinding {
  ui& view;
  ~shelfBinding() {
    view.sideShelf = nullptr;
    view.shelf->railGaveWay = false;
  }
};

void applySnapshot(ui& view, const frameSnap& fs) {
  view.pinPending = fs.s.needPin;
  view.audioOn = fs.s.audioOn;
  view.hostNoAudio = fs.s.hostNoAudio;
  view.hostNoRestart = fs.s.hostNoRestart;
  view.hostNoFiles = fs.s.hostNoFiles;
  view.controlOn = fs.s.control;
  if (view.hostNoFiles && (view.tab == kTabFiles || view.tab == kTabTunnel || view.tab == kTabDrive)) {
    view.tab = kTabScreen;
  }
  if (!fs.linked) {
    view.wantFullscreen = false;
    view.pendKey = false;
  }
}

// The dialogs whose actions live with their own work.
void handleOtherDialogs(ui& view, App& app, gx::Context& ctx) { handleFileDialogs(view, app, ctx); }

void updateOrientation(ui& view, gx::Point size) {
  const int64_t w = size.x, h = size.y;
  if (!view.portrait && h > w * 105 / 100) view.portrait = true;
  if (view.portrait && w > h * 105 / 100) view.portrait = false;
}

gx::Dims fullscreenStack(ui& view, App& app, const frameSnap& fs, gx::Context& ctx) {
  const gx::Point area = ctx.cs.max;
  gx::Context whole = ctx.withConstraints(gx::Constraints::tight(area));
  screenView(view, app, whole);

  gx::Context loose = ctx.withConstraints({{0, 0}, area});
  gx::Recording rec = ctx.ops.record();
  const gx::Dims bar = view.fsFolded ? fsCube(view, loose) : chrome(loose, view.th, [&](gx::Context& c) {
    return fsToolbox(view, app, fs.s.chatUnread, fs.s.monitorCount, fs.s.monitorIndex, c);
  });
  const gx::CallOp call = rec.stop();
  view.fsBarSize = {bar.w, bar.h};
  const barPlacement placed = placeFloatingBar(view.fsBarPos, view.fsBarPlaced, view.fsBarSize, area,
                                               ctx.metric.dpf(kFloatingBarMarginDp));
  view.fsBarPos = placed.pos;
  view.fsBarPlaced = true;
  view.fsBarOnLeft = placed.onLeft;
  {
    auto at = ctx.ops.pushOffset({std::trunc(view.fsBarPos.x), std::trunc(view.fsBarPos.y)});
    ctx.ops.call(call);
  }
  if (view.fsChatOpen) fsChatOverlay(view, app, fs.chat, whole);
  return {area.x, area.y, 0};
}

// Draws the one dialog that is open and records its Escape and Enter buttons (dialog_keys.h).
void drawDialog(ui& view, App& app, gx::Context& ctx) {
  dialogKeyTargets& keys = view.shownDialogKeys;
  keys = {};
  if (view.pendInfo) {
    keys = {&view.infoClose, &view.infoClose};
    sideInfoModal(view, app, ctx);
  } else if (view.showLog) {
    keys = {&view.logCloseBtn, &view.logCloseBtn};
    logModal(view, app, ctx);
  } else if (view.showDiag) {
    keys = {&view.diagCloseBtn, &view.diagCloseBtn};
    diagModal(view, app, ctx);
  } else if (view.pendMove) {
    keys = {&view.mvNoBtn, &view.mvGoBtn};
    moveModal(view, ctx);
  } else if (view.pendDel) {
    keys = {&view.delCancelBtn, &view.delConfirmBtn};
    deleteModal(view, ctx);
  } else if (view.pendOver) {
    keys = {&view.overCancelBtn, &view.overRenBtn};  // "Keep both": the choice that loses nothing
    overwriteModal(view, ctx);
  } else if (view.pendText) {
    keys = {&view.textCancelBtn, &view.textOkBtn, &view.textEd.editor};
    textInputModal(view, ctx);
  } else if (view.pendRestart) {
    keys = {&view.restartCancelBtn, &view.restartOkBtn};
    restartModal(view, ctx);
  } else if (view.pendDisconnect) {
    keys = {&view.discCancelBtn, &view.discOkBtn};
    disconnectModal(view, ctx);
  } else if (view.pendNick) {
    keys = {&view.nickCloseBtn, &view.nickSaveBtn, &view.nickEd.editor};
    nickModal(view, app, ctx);
  } else if (view.pendKey) {
    keys = {&view.keyCloseBtn, &view.e2eKeySaveBtn, &view.e2eKeyEd.editor};
    keyModal(view, app, ctx);
  } else if (view.pendHandover) {
    handoverModal(view, app, ctx);
  } else if (Files* engine = view.files; engine != nullptr && engine->hasResumePrompt()) {
    // One copy of the offer, taken under the files object's lock; drawn from the copy (an answer
    // from another task may have emptied it since).
    if (const std::vector<persistedXfer> offer = engine->resumePrompt(); !offer.empty()) resumeModal(view, offer, ctx);
  }
  settleDialogFocus(view, ctx);
}

void writeBackPaneLayout(ui& view, App& app) {
  if (view.local->cols.held >= 0 || view.remote->cols.held >= 0) return;
  paneLayoutPrefs layout;
  layout.localSortKey = sortKeyNumber(view.local->sort.key);
  layout.localSortAsc = view.local->sort.asc;
  layout.remoteSortKey = sortKeyNumber(view.remote->sort.key);
  layout.remoteSortAsc = view.remote->sort.asc;
  layout.localCols.assign(view.local->cols.W.begin(), view.local->cols.W.end());
  layout.remoteCols.assign(view.remote->cols.W.begin(), view.remote->cols.W.end());
  if (app.updatePaneLayout(layout)) app.savePrefs();
}

}  // namespace

gx::Dims ui::layout(App& app, gx::Context& ctx) {
  dropRouter drops{*this, app, ctx};
  frameSnap fs = takeFrameSnapshot(app, files, tab == kTabFiles ? snapPanes::Take : snapPanes::Skip);
  applySnapshot(*this, fs);
  dragHotSide = dragSideSet;
  dragSideSet = 0;

  xferPillUpdate(*this, ctx, fs.xfers, fs.totalUp, fs.totalDown, fs.linked);
  xferPillDest(*this, ctx, fs.dropDest, fs.dropDestAt);
  if (xferPillOpens(*this, ctx)) tab = kTabFiles;
  handleDialogKeys(*this, ctx);
  handleKeyField(app, ctx);
  handleConnection(app, fs, ctx);
  handleKeySave(app, fs, ctx);
  handleLog(app, ctx);
  handleHandoverClicks(app, ctx);
  // The hand-over panel belongs to a live session: once the link is gone (the viewer gave up and
  // left, the host ended it, the link dropped) it closes with it, a leftover request or not.
  if (!fs.linked) pendHandover = false;
  handleChat(app, fs, ctx);
  handleFullscreen(app, ctx);
  handleSections(app, ctx);
  handleTunnels(app, ctx);
  handleZoom(ctx);
  handleRemoteKeys(app, fs, ctx);
  handlePicture(app, ctx);
  handleDrive(app, ctx);
  handlePin(app, ctx);
  viewerapp::handleFiles(*this, app, fs, ctx);
  handleOtherDialogs(*this, app, ctx);
  handleScrim(app, ctx);
  handleTextFocus(ctx);
  if (tab == kTabFiles && !fs.panes) takePanes(fs, app);
  // The shelf's lines for every form drawn this frame; the rail shows the compact one when the
  // Files tab keeps its shelf there.
  const std::vector<shelfLine> shelfLines = flattenShelf(groupXfers(fs.xfers), shelf->openBatches);
  shelfBinding unbind{*this};
  sideShelf = [this, &fs, &shelfLines](gx::Context& c) {
    return zvnTransferShelf(*this, c, fs.xfers, shelfLines, fs.totalUp, fs.totalDown, true);
  };

  app.setScreenVisible(fs.linked && tab == kTabScreen);
  const screenSize picture = app.scr().size();
  sizeReadout = sizeReadoutText(statsOpen, picture.w, picture.h, picture.ok, picture.ok ? app.scr().codecName() : "",
                                fs.s.liveFps, fs.s.liveKbps);

  applyMaterial(th);
  const gx::Point area = ctx.cs.max;
  paintRect(ctx, area, paletteColor(Role::WindowBackground));
  updateOrientation(*this, area);

  gx::Context whole = ctx.withConstraints(gx::Constraints::tight(area));
  if (fs.linked && isFullscreen && tab == kTabScreen && !pinPending) {
    fullscreenStack(*this, app, fs, whole);
  } else {
    auto body = [&](gx::Context& c) -> gx::Dims {
      if (pinPending) {
        return zvnCentered(c, [&](gx::Context& cc) { return zvnPinPrompt(*this, fs.s.pinErr, cc); });
      }
      switch (tab) {
        case kTabScreen: return screenView(*this, app, c);
        case kTabTunnel: return zvnTunnelWorkspace(*this, app, c);
        case kTabChat: return zvnChatWorkspace(*this, app, fs.chat, c);
        case kTabDrive: return zvnDriveWorkspace(*this, app, c);
        default: return zvnFileWorkspace(*this, app, fs, shelfLines, c);
      }
    };
    zvnViewerLayout(*this, app, fs, body, whole);
  }
  drawDialog(*this, app, whole);
  writeBackPaneLayout(*this, app);
  return {area.x, area.y, 0};
}

}  // namespace viewerapp
