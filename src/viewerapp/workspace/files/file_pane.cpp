// A file pane's state and input, in the frame's order: visible rows, row clickables, the drag
// state's sync, cut marks, a drop of the other pane's rows, row presses, drags and clicks, the
// pane's keys, column titles, column grips, the path editor's sync, "Go", then the pane's own
// pointer area (automatic scrolling while rows are dragged, the row menu's trigger) and its drop
// target, and the row menu's card over the pane that asked for it.
// The look is file_pane_look.cpp.
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/pane_state.h"

#include <utility>

#include "gx/drag_drop.h"
#include "gx/input.h"
#include "gx/layout.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_drag_data.h"
#include "viewerapp/files/pane_columns.h"
#include "viewerapp/files/pane_model.h"
#include "viewerapp/session/app.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/file_pane_look.h"
#include "viewerapp/workspace/files/pane_dnd.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_keys.h"
#include "viewerapp/workspace/files/pane_selection.h"
#include "viewerapp/workspace/files/row_menu.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

bool paneIsHot(bool remote, int dragHotSide) {
  return dragHotSide == (remote ? kDragSideLocal : kDragSideRemote);
}

paneDropPlan planPaneDrop(bool remote, const std::string& path, const std::vector<wire::DirEntry>& rows, size_t paths,
                      size_t entries, int folderIndex) {
  const bool onFolder = folderIndex >= 0 && size_t(folderIndex) < rows.size() && rows[size_t(folderIndex)].IsDir;
  const std::string into = onFolder ? dropFolderFor(remote, path, rows[size_t(folderIndex)].Name) : std::string();
  if (remote && paths > 0) return {paneDropPlan::Upload, into};
  if (!remote && entries > 0) return {paneDropPlan::Download, into};
  return {};
}

void startPaneDrop(App& app, Files* engine, const paneDropPlan& plan, std::vector<std::string> paths,
                   std::vector<wire::DirEntry> entries) {
  if (plan.kind == paneDropPlan::None) return;
  if (engine == nullptr) {
    app.logf("files: this session has no transfer engine — the dropped rows are not sent");
    return;
  }
  // A batch may list a remote folder and wait for the overwrite prompt: never on the window's task.
  app.runOnTask("drop", [engine, plan, paths = std::move(paths), entries = std::move(entries)](App&) {
    if (plan.kind == paneDropPlan::Upload) engine->armUploadBatchInto(plan.into, paths);
    if (plan.kind == paneDropPlan::Download) engine->armDownloadBatchInto(plan.into, entries);
  });
}

namespace {

// The drop target asks the dragged row for its rows: the document of every name the drag
// carries, offered only when it encodes.
void offerDraggedRows(App& app, paneState& f, const std::string& path, const std::vector<wire::DirEntry>& rows, int i,
                      gx::Draggable& drag, const std::string& type, const gx::Context& ctx) {
  auto text = encodePaneDragData(paneDragDataFor(f.remote, path, rows, draggedNames(rows, f.sel, i)));
  if (!text) {
    app.logf("files: the dragged rows are not sent: %v", text.error());
    return;
  }
  drag.offer(ctx, type, std::move(*text));
}

// A row's drag: the first frame it moves names the row in `grabbed`; a drop target's request is
// answered only for that row (a listing that changed under the drag moved the others); every frame
// of the drag reports the pane's side for the other pane's hot border.
void rowDrag(ui& view, App& app, paneState& f, const std::string& path, const std::vector<wire::DirEntry>& rows, int i,
             gx::Draggable& drag, const gx::Context& ctx) {
  const std::string& name = rows[size_t(i)].Name;
  const bool moving = drag.dragging(ctx) && drag.moved(ctx);
  if (moving && f.dnd.grabbed.empty()) f.dnd.grabbed = name;
  if (auto type = drag.requested(ctx); type && name == f.dnd.grabbed) {
    offerDraggedRows(app, f, path, rows, i, drag, *type, ctx);
  }
  if (moving) view.dragSideSet = f.remote ? kDragSideRemote : kDragSideLocal;
}

// Row presses, drags and clicks on the rows that take input this frame (all of a short folder).
void rowInput(ui& view, App& app, paneState& f, const std::string& path, const std::vector<wire::DirEntry>& rows,
              const filePaneInputs& in, gx::Context& ctx) {
  const rowRange range = inputRows(int(rows.size()), f.list.list.position);
  for (int i = range.from; i < range.to; ++i) {
    paneRowInput& row = f.rows.use(i, ctx);
    // A secondary press selects an unselected row before the pane's area opens the menu for it.
    if (rows[size_t(i)].IsDir) trackFolderRow(f.dnd, ctx, row.drop.tag(), rows[size_t(i)].Name);
    for (const gx::PointerEvent& e : ctx.pointerEvents(row.drop.tag())) {
      if (e.kind != gx::PointerKind::Press || e.button != gx::kButtonSecondary) continue;
      focusPane(ctx, f.keys);
      applySecondaryPress(f.sel, f.anchor, rows, i);
    }
    rowDrag(view, app, f, path, rows, i, row.drag, ctx);
    while (const auto click = row.click.nextClick(ctx)) {
      focusPane(ctx, f.keys);
      const std::string name = rows[size_t(i)].Name;
      switch (applyRowClick(f.sel, f.anchor, rows, i, click->count, click->mods)) {
        case rowClickEffect::EnterFolder:
          if (in.enterFolder) in.enterFolder(name);
          break;
        case rowClickEffect::OpenEntry:
          if (in.openEntry) in.openEntry(name);
          break;
        case rowClickEffect::None: break;
      }
    }
  }
}

// The pane's own area: drags near its edges scroll the rows while a row drag is under way (the
// pane's own rows' drags reach its area, the other pane's reach its drop target); a secondary
// press with a visible selection asks for the row menu there; any other press closes it.
void paneAreaInput(ui& view, paneState& f, const std::vector<wire::DirEntry>& rows, gx::Context& ctx) {
  const bool dragging = view.dragHotSide != 0 || !f.dnd.grabbed.empty();
  for (const gx::DropTargetEvent& e : gx::dropTargetEvents(ctx, &f.dnd)) {
    if (e.kind != gx::DropTargetEvent::Over || !dragging) continue;
    if (const int step = autoScrollStep(e.pos.y, float(ctx.cs.max.y), ctx.metric); step != 0) {
      f.list.list.scrollBy(step);
      ctx.invalidate();
    }
  }
  for (const gx::PointerEvent& e : ctx.pointerEvents(f.dnd.menuTag.tag())) {
    if ((e.kind == gx::PointerKind::Drag || e.kind == gx::PointerKind::Move) && dragging) {
      if (const int step = autoScrollStep(e.pos.y, float(ctx.cs.max.y), ctx.metric); step != 0) {
        f.list.list.scrollBy(step);
        ctx.invalidate();
      }
      continue;
    }
    if (e.kind != gx::PointerKind::Press) continue;
    if (e.button != gx::kButtonSecondary) {
      view.rowMenuOpen = false;
      continue;
    }
    if (selectedVisibleCount(rows, f.sel) == 0) continue;
    view.rowMenuAt = e.pos;
    view.rowMenuOpen = true;
    view.rowMenuRemote = f.remote;
  }
}

// The path editor follows the pane's folder: a new folder replaces its text, brings the last
// crumb into view and scrolls the rows back to the top.
void syncPath(paneState& f, const std::string& path) {
  if (path == f.lastPath) return;
  f.lastPath = path;
  f.pathEd.editor.setText(path);
  f.crumbs.list.position.atEnd = true;  // the bar keeps to its end from the next layout on
  f.list.list.position = {};
}

}  // namespace

gx::Dims zvnFilePane(ui& view, App& app, bool remote, std::string_view title, std::string_view subtitle,
                     const std::string& path, const filePaneInputs& in, gx::Context& ctx) {
  paneState& f = paneOf(view, remote);
  static const std::vector<wire::DirEntry> kNoEntries;
  const std::vector<wire::DirEntry>& entries = in.entries != nullptr ? *in.entries : kNoEntries;
  const std::vector<wire::DirEntry>& rows =
      get(f.vis, entries, in.listVer, f.sort, in.showHidden, f.filterEd.editor.text());
  if (f.rows.showRows(rows.size())) f.anchor = -1;
  syncPane(f.dnd, f.rows, remote, ctx);
  std::set<std::string> cut;
  if (Files* engine = view.files; engine != nullptr) cut = engine->cutNamesFor(remote, path).value_or(cut);
  if (paneDrop drop = takeDrop(f.dnd, ctx, rows); drop.ok) {
    const paneDropPlan plan =
        planPaneDrop(remote, path, rows, drop.paths.size(), drop.entries.size(), drop.folderIndex);
    startPaneDrop(app, view.files, plan, std::move(drop.paths), std::move(drop.entries));
  }

  rowInput(view, app, f, path, rows, in, ctx);
  applyPaneKeys(view, app, f, path, rows, in.enterFolder, ctx);
  for (size_t t = 0; t < f.hdrBtns.size(); ++t) {
    for (int c = f.hdrBtns[t].clicks(ctx); c > 0; --c) applyTitleClick(f.sort, f.anchor, int(t));
  }
  followColumnGrips(f.cols, ctx);
  syncPath(f, path);
  for (int c = f.goBtn.clicks(ctx); c > 0; --c) {
    if (in.goToFolder) in.goToFolder(f.pathEd.editor.text());
  }
  paneAreaInput(view, f, rows, ctx);

  const paneBodyInputs body{.remote = remote,
                            .title = title,
                            .subtitle = subtitle,
                            .path = path,
                            .in = in,
                            .rows = rows,
                            .cut = cut,
                            .hot = paneIsHot(remote, view.dragHotSide)};
  const gx::Dims drawn = gx::Stack{}.layout(
      ctx, {gx::Stacked([&](gx::Context& c) { return filePaneBody(view, f, body, c); }),
            gx::Expanded([&](gx::Context& c) -> gx::Dims {
              const gx::RectF whole = gx::RectF::ofSize(float(c.cs.min.x), float(c.cs.min.y));
              c.ops.hitArea(whole, f.dnd.menuTag.tag(), {.passThrough = true});
              gx::dropTarget(c, whole, &f.dnd, f.dnd.accept);
              return {c.cs.min.x, c.cs.min.y, 0};
            }),
            gx::Expanded([&](gx::Context& c) -> gx::Dims {
              if (view.rowMenuOpen && view.rowMenuRemote == remote) {
                placeRowMenuCard(view, remote, view.rowMenuAt, rows, f.sel, c);
              }
              return {c.cs.min.x, c.cs.min.y, 0};
            })});
  f.rows.endFrame(ctx);  // the rows neither handled nor drawn go
  return drawn;
}

}  // namespace viewerapp
