// Actions that change the tab's own view: the session log, chat, sections and rail, zoom, full
// screen and span, the floating toolbar, the dialog backdrop and the text dialog's focus; and the
// routes of the Tunnel workspace.
#include <algorithm>

#include "base/text.h"
#include "viewerapp/kit/double_click.h"
#include "viewerapp/screen/input_messages.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/chat_panel.h"
#include "viewerapp/workspace/drive_workspace.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/tunnel_workspace.h"

namespace viewerapp {

void ui::handleLog(App& app, gx::Context& ctx) {
  if (logBtn.clicked(ctx) || logBtn2.clicked(ctx)) {
    showLog = true;
    logJumpToEnd = true;
  }
  if (logCloseBtn.clicked(ctx)) showLog = false;
  for (gx::Clickable* toggle : {&local->hiddenBtn, &remote->hiddenBtn}) {
    if (!toggle->clicked(ctx)) continue;
    app.toggleShowHidden();
    app.savePrefs();
  }
  if (logCopyBtn.clicked(ctx) && !ctx.inputDisabled()) {
    ctx.writeClipboard(base::join(app.logSnapshot(), "\n"), "application/text");  // every line, as written
  }
}

void ui::handleChat(App& app, const frameSnap& fs, gx::Context& ctx) {
  if (chatTabBtn.clicked(ctx)) tab = kTabChat;
  if (fsChatBtn.clicked(ctx)) fsChatOpen = !fsChatOpen;
  if (fsChatCloseBtn.clicked(ctx)) fsChatOpen = false;
  if (!isFullscreen) fsChatOpen = false;
  // Enter in the field, drawn or not: an editor with events left unread keeps asking for frames.
  while (auto event = chat->editor.editor.nextEvent()) {
    if (event->kind == gx::EditorEvent::Submit) submitChat(*this, app);
  }
  for (int n = chat->sendBtn.clicks(ctx); n > 0; --n) submitChat(*this, app);
  if (fs.linked && (tab == kTabChat || fsChatOpen)) app.markChatRead();
}

void ui::spanNow() {
  if (spanAll || isSpanned || multiMon == nullptr || !multiMon->load()) return;
  spanAll = true;
  // The window leaves full screen before it spans (the loop waits for that).
  if (isFullscreen || wantFullscreen) wantFullscreen = false;
}

void ui::handleFullscreen(App& app, gx::Context& ctx) {
  doubleClick(fsMarkBtn, fsMarkLast, [this] { spanNow(); }, ctx);
  if (fsExitBtn.clicked(ctx)) {
    wantFullscreen = false;
    spanAll = false;
  }
  if (fsWinBtn.clicked(ctx)) app.runOnTask("win key", [](App& a) { sendWinKey(a); });
  if (fsCadBtn.clicked(ctx)) app.runOnTask("ctrl-alt-del", [](App& a) { (void)a.sendCtrlOK(ctrlAltDelMessage()); });
  if (fsFoldBtn.clicked(ctx)) fsFolded = true;
  if (fsCubeBtn.clicked(ctx)) fsFolded = false;
  // Positions are relative to the toolbar, which moves with it: the grabbed point stays under
  // the pointer. Every event of this frame is relative to the toolbar where the last frame drew
  // it, so each one places the bar from there; adding them up would carry it past the pointer
  // whenever a busy window reads several moves in one frame.
  const gx::PointF barAsDrawn = fsBarPos;
  for (dragGesture* drag : {&fsBarDrag, &fsCubeDrag}) {
    for (const gx::PointerEvent& e : ctx.pointerEvents(drag->target.tag())) {
      if (e.kind == gx::PointerKind::Press) {
        fsDragStart = e.pos;
        drag->dragging = true;
      } else if (e.kind == gx::PointerKind::Drag && drag->dragging) {
        fsBarPos = barAsDrawn + (e.pos - fsDragStart);
      } else if (e.kind == gx::PointerKind::Release || e.kind == gx::PointerKind::Cancel) {
        drag->dragging = false;
      }
    }
  }
}

void ui::handleSections(App& app, gx::Context& ctx) {
  if (railFoldBtn.clicked(ctx)) {
    railFolded = !railFolded;
    prefs->saveInBackground("rail folded", [store = prefs, folded = railFolded] { store->setRailFolded(folded); });
  }
  if (statsBtn.clicked(ctx)) statsOpen = !statsOpen;
  if (pictureBtn.clicked(ctx)) pictureOpen = !pictureOpen;
  if (screenTabBtn.clicked(ctx)) tab = kTabScreen;
  if (fileTabBtn.clicked(ctx)) tab = kTabFiles;
  if (tunnelTabBtn.clicked(ctx)) tab = kTabTunnel;
  if (driveTabBtn.clicked(ctx)) {
    tab = kTabDrive;
    // Every click checks again, so a driver installed meanwhile is seen.
    probeDriveDriver(*this, app);
  }
}

void ui::handleTunnels(App& app, gx::Context& ctx) {
  // Enter does nothing in either field; their events are read so they never pile up.
  while (tunnelForm->localEd.editor.nextEvent()) {
  }
  while (tunnelForm->targetEd.editor.nextEvent()) {
  }
  if (tunnelForm->addBtn.clicked(ctx)) addTunnelFromInputs(*this, app);
  for (size_t i = 0; i < tunnelForm->closeBtns.size(); ++i) {
    if (!tunnelForm->closeBtns[i].clicked(ctx)) continue;
    const std::vector<tunnelInfo> routes = app.tunnelSnapshot();
    if (i >= routes.size()) continue;
    app.runOnTask("close route", [port = routes[i].localPort](App& a) { a.removeTunnel(port); });
  }
}

void ui::handleZoom(gx::Context& ctx) {
  if (fitBtn.clicked(ctx)) zoomToFit(*this);
  if (oneBtn.clicked(ctx)) zoomToActualSize(*this);
  for (int n = zoomInBtn.clicks(ctx); n > 0; --n) zoomIn(*this);
  for (int n = zoomOutBtn.clicks(ctx); n > 0; --n) zoomOut(*this);
  if (fsBtn.clicked(ctx)) {
    spanAll = false;
    wantFullscreen = !isFullscreen;
  }
}

void ui::handleScrim(App& app, gx::Context& ctx) {
  if (!modalScrim.clicked(ctx)) return;
  if (pendInfo) {
    pendInfo.reset();
  } else if (pendKey) {
    pendKey = false;
  } else if (pendHandover) {
    // A control request waiting for this viewer's answer keeps the panel.
    if (!app.Ask()) pendHandover = false;
  } else if (!pendOver) {
    pendDel.reset();
    pendMove.reset();
    pendText.reset();
    pendRestart = false;
    showLog = false;
  }
}

void ui::handleTextFocus(gx::Context& ctx) {
  const bool open = pendText.has_value();
  if (open && !pendTextWasOpen) textEd.focus(ctx);
  if (!open && pendTextWasOpen && !ctx.inputDisabled()) ctx.focus(nullptr);
  pendTextWasOpen = open;
}

}  // namespace viewerapp
