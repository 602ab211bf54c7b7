// The top bar's input, read once per frame before the layout: the window menu's rows, the
// new-tab button, the home chip, the window controls, the hand-back button and the gestures on
// the tab chips (press and release selects, a long drag down detaches).
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

void deskWindow::handleWindowControls(gx::Context& ctx) {
  if (winMenuOpen) {
    // A row acts exactly like a click on its control, later in this same call. Keys leave the
    // menu open: they belong to the remote machine, Escape as much as any other.
    const std::pair<gx::Clickable*, gx::Clickable*> rows[] = {{&wmMin, &minBtn}, {&wmMax, &maxBtn}, {&wmClose, &closeWinBtn}};
    for (auto [row, controlBtn] : rows) {
      if (!row->clicked(ctx)) continue;
      winMenuOpen = false;
      controlBtn->click(ctx);
    }
  }
  if (newBtn.clicked(ctx)) addTab();
  if (home && homeBtn.clicked(ctx)) showHome();
  if (minBtn.clicked(ctx)) w->minimize();
  if (maxBtn.clicked(ctx)) {
    if (!tabs.empty()) {
      ui& u = *tabs[size_t(active)]->ui;
      if (u.isSpanned || u.spanAll) {
        // Leave the span first; the same press then maximises.
        u.spanAll = false;
        if (u.isSpanned) env.spanExit(u.spanToken);
        u.isSpanned = false;
        u.spanToken = 0;
        maximized = false;
      }
    }
    w->setMode(maximized ? gx::WindowMode::Windowed : gx::WindowMode::Maximized);
    maximized = !maximized;
  }
  if (closeWinBtn.clicked(ctx)) w->close();
}

void deskWindow::handleTabBar(gx::Context& ctx) {
  handleWindowControls(ctx);

  deskWindow* primary = env.process->primaryWindow.load();
  if (detached && primary != nullptr && reattachBtn.clicked(ctx)) {
    env.process->handBack(std::move(tabs));
    tabs.clear();
    active = 0;
    closeTabReq = focusReqTab = nullptr;
    primary->invalidate();
    w->close();
    return;
  }

  for (size_t i = 0; i < tabs.size(); ++i) {
    tab* t = tabs[i].get();
    const int index = int(i);
    for (const gx::PointerEvent& e : ctx.pointerEvents(t)) {
      switch (e.kind) {
        case gx::PointerKind::Press:
          dragIdx = index;
          dragStartY = e.pos.y;
          dragMoved = false;
          break;
        case gx::PointerKind::Drag: {
          if (dragIdx != index) break;
          const float dy = e.pos.y - dragStartY;
          if (dy > kChipDetachPx && tabs.size() > 1) {
            detachIdx = index;
            dragIdx = -1;
          } else if (dy > kChipSelectSlopPx || dy < -kChipSelectSlopPx) {
            dragMoved = true;
          }
          break;
        }
        case gx::PointerKind::Release:
          if (dragIdx == index && !dragMoved) setActive(index);
          dragIdx = -1;
          break;
        case gx::PointerKind::Cancel:
          dragIdx = -1;
          break;
        default:
          break;
      }
    }
    if (t->detachBtn.clicked(ctx)) detachIdx = index;
    if (t->closeBtn.clicked(ctx)) {
      closeTab(index);
      return;
    }
  }
}

}  // namespace viewerapp
