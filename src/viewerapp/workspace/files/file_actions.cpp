// Layout:
//   [SECTION] Pane data       the frame's copy of both panes and the visible rows of each
//   [SECTION] Completion      the local and remote path fields' suggestions
//   [SECTION] Row menu        open, transfer, rename, delete, copy path
//   [SECTION] Shelf           a line's "×", expand, selection and priority menu; clear, cancel all
//   [SECTION] Pane buttons    up, refresh, select all, new folder, rename, delete, upload, download
//   [SECTION] Dialogs         move, delete, overwrite, resume and name dialogs; the next overwrite
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/text.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_model.h"
#include "viewerapp/kit/system_open.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/dock_modes.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/local_suggest.h"
#include "viewerapp/workspace/files/pane_keys.h"
#include "viewerapp/workspace/files/xfer_rows.h"

namespace viewerapp {

namespace {

// What a click that needs the transfer engine logs when the session has none.
constexpr std::string_view kNoTransfers = "files: this session has no transfer engine — %s not started";

// [SECTION] Pane data

// One pane as the actions see it this frame.
struct paneRef {
  bool remote = false;
  // This and the row lists are borrowed from the frame's data and the view's caches. Work for a
  // task must copy what it needs from them.
  const std::string& path;
  const std::vector<wire::DirEntry>& sortedRows;   // the whole listing, sorted
  const std::vector<wire::DirEntry>& visibleRows;  // without hidden entries unless shown, filtered
  // The view's live selection: changes made through it last beyond the frame.
  std::set<std::string>& sel;
};

std::vector<std::string> namesOf(const std::vector<wire::DirEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& e : rows) out.push_back(e.Name);
  return out;
}

// Keeps the order of the rows and ignores selected names that are not among them. The caller's
// choice of list therefore decides whether filtered-out entries count: visibleRows leaves them
// out, sortedRows includes them.
std::vector<wire::DirEntry> selectedOf(const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel) {
  std::vector<wire::DirEntry> out;
  for (const auto& e : rows) {
    if (sel.contains(e.Name)) out.push_back(e);
  }
  return out;
}

// The single selected visible entry of a pane, when exactly one is.
std::optional<wire::DirEntry> singleTarget(const paneRef& pane) {
  // With "a" and "b" selected and "b" hidden by the filter, the target is "a", because only
  // visible rows are looked at.
  const std::vector<wire::DirEntry> picked = selectedOf(pane.visibleRows, pane.sel);
  if (picked.size() != 1) return std::nullopt;
  return picked.front();
}

// A local folder joined with a name; the bare name at the drive list.
std::string localJoin(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : base::joinPath(folder, name);
}

// A selection made in one folder is dropped when the pane shows another.
void keepSelectionFor(const std::string& path, std::string& selPath, std::set<std::string>& sel) {
  // A refresh of the same folder keeps the path, and so keeps the selection.
  if (selPath == path) return;
  sel.clear();
  selPath = path;
}

// A Shift range's anchor is an index into the rows of one listing: a new listing drops it.
void keepAnchorFor(int64_t listVer, int64_t& anchorVer, int& anchor) {
  if (anchorVer == listVer) return;
  anchorVer = listVer;
  anchor = -1;
}

// Runs `work` on a task with the session's transfer engine, or logs that there is none.
template <class Work>
void withEngine(App& app, Files* engine, std::string_view what, Work work) {
  if (engine == nullptr) {
    app.logf(kNoTransfers, what);
    return;
  }
  // The engine is passed as a plain pointer and must outlive the task, while work is moved in and
  // owns its captures.
  app.runOnTask(what, [engine, work = std::move(work)](App&) { work(*engine); });
}

// [SECTION] Completion

void handleCompletion(ui& view, App& app, const filesView& panes, gx::Context& ctx) {
  const std::string localText = view.local->pathEd.editor.text();
  // sugInput remembers the text the suggestions were made for, so the lookup runs once per change
  // and not once per frame.
  if (localText != view.local->sugInput) {
    view.local->sugInput = localText;
    view.local->sug = computeLocalSuggest(localText);
    // Cleared first so that every button starts fresh, and a press on an old suggestion does not
    // carry over to the new one in its place.
    view.local->sugBtns.clear();
    view.local->sugBtns.resize(view.local->sug.size());
  }
  for (size_t i = 0; i < view.local->sugBtns.size() && i < view.local->sug.size(); ++i) {
    if (!view.local->sugBtns[i].clicked(ctx)) continue;
    // Copied because the list it comes from is cleared a few lines below.
    const std::string chosen = view.local->sug[i];
    view.local->pathEd.editor.setText(chosen);
    // Recording the chosen text as already handled keeps the next frame from taking it for typing
    // and opening the list again.
    view.local->sugInput = chosen;
    view.local->sug.clear();
    view.local->sugBtns.clear();
    view.local->sel.clear();
    app.files().localBrowse(chosen, "");
    break;
  }

  const std::vector<std::string>& remoteSug = panes.remote.sug;
  const std::string remoteText = view.remote->pathEd.editor.text();
  if (remoteText != view.remote->sugInput) {
    view.remote->sugInput = remoteText;
    if (app.snapshot().linked) {
      // Asks on a task with its own copy of the text. The answer is not waited for: the list used
      // here is the one in the frame's copy of the panes.
      app.runOnTask("remote completion", [remoteText](App& a) { a.files().computeRemoteSuggest(remoteText); });
    }
  }
  // The buttons are rebuilt only when the number of suggestions changes, which also keeps the
  // index into remoteSug below within range.
  if (remoteSug.size() != view.remote->sugBtns.size()) {
    view.remote->sugBtns.clear();
    view.remote->sugBtns.resize(remoteSug.size());
  }
  for (size_t i = 0; i < view.remote->sugBtns.size(); ++i) {
    if (!view.remote->sugBtns[i].clicked(ctx)) continue;
    const std::string chosen = remoteSug[i];
    view.remote->pathEd.editor.setText(chosen);
    view.remote->sugInput = chosen;
    view.remote->sel.clear();
    if (Files* engine = view.files) {
      // Starting a new request and answering it at once with an empty list closes the suggestions.
      engine->setRemoteSug(engine->beginRemoteSuggest(), {});  // a late answer to an older request is dropped too
    }
    app.files().remoteBrowse(chosen, "");
    break;
  }
}

// [SECTION] Row menu

void handleRowMenu(ui& view, App& app, const paneRef& local, const paneRef& remote, gx::Context& ctx) {
  // The menu belongs to the pane it was opened on, and every action below works on that pane.
  const paneRef& pane = view.rowMenuRemote ? remote : local;
  if (view.rmOpen.clicked(ctx)) {
    view.rowMenuOpen = false;
    // Open needs exactly one visible selected entry. With none or several the menu just closes.
    if (const auto target = singleTarget(pane)) {
      if (pane.remote && target->IsDir) {
        view.remote->sel.clear();
        app.files().remoteBrowse(pane.path, target->Name);
      } else if (pane.remote) {
        // A remote file goes through the transfer engine on a task, whereas a folder in either
        // pane is browsed and a local file is opened directly.
        withEngine(app, view.files, "open",
                   [dir = pane.path, name = target->Name](Files& f) { f.openRemoteCopy(dir, name); });
      } else if (target->IsDir) {
        view.local->sel.clear();
        app.files().localBrowse(pane.path, target->Name);
      } else {
        openLocalFile(app, pane.path, target->Name);
      }
    }
  }
  if (view.rmXfer.clicked(ctx)) {
    view.rowMenuOpen = false;
    (pane.remote ? view.downloadBtn : view.uploadBtn).click(ctx);
  }
  if (view.rmRename.clicked(ctx)) {
    // The panes' rename and delete buttons were already read in this pass of handlePanes, so
    // unlike Transfer this click can only be picked up by a later one.
    view.rowMenuOpen = false;
    (pane.remote ? view.remote->renBtn : view.local->renBtn).click(ctx);
  }
  if (view.rmDelete.clicked(ctx)) {
    view.rowMenuOpen = false;
    (pane.remote ? view.remote->delBtn : view.local->delBtn).click(ctx);
  }
  if (view.rmCopy.clicked(ctx)) {
    view.rowMenuOpen = false;
    // Uses the visible rows, so selected entries that the filter hides are not offered for
    // copying.
    ctx.writeClipboard(pathsToCopy(pane.path, pane.remote, pane.visibleRows, pane.sel), "application/text");
  }
}

// [SECTION] Shelf

void cancelRows(App& app, Files* engine, std::string_view what, std::vector<xferRow> rows) {
  // Nothing to cancel starts no task, and logs no missing engine either.
  if (rows.empty()) return;
  withEngine(app, engine, what, [rows = std::move(rows)](Files& f) {
    for (const auto& r : rows) f.transfers().cancelXfer(r);
  });
}

// Works from one snapshot of the transfers: it drops state of lines and rows that are gone, then
// handles each line's controls, then the priority menu and the buttons for the whole shelf.
// Without an engine the snapshot is empty, so no line is handled.
void handleShelf(ui& view, App& app, gx::Context& ctx) {
  Files* engine = view.files;
  const std::vector<xferView> views = engine != nullptr ? engine->transfers().views() : std::vector<xferView>{};
  const std::vector<shelfLine> lines = flattenShelf(groupXfers(views), view.shelf->openBatches);
  // The selection and the menu's targets keep plain addresses. This map tells which of them still
  // stand for a row and gives back the row's handle, so a stale address is only compared and never
  // followed.
  std::map<const xfer*, xferRow> live;
  for (const auto& v : views) live[v.ptr.get()] = v.ptr;
  std::set<shelfKey> keys;
  for (const auto& l : lines) keys.insert(l.key);
  // Controls live as long as their line is shown, so folding a batch discards those of its rows.
  std::erase_if(view.shelf->ctlOf, [&](const auto& entry) { return !keys.contains(entry.first); });
  // Checked against all rows and not just the shown lines, so a row selected inside a batch stays
  // selected when the batch is folded.
  std::erase_if(view.shelf->sel, [&](const xfer* row) { return !live.contains(row); });

  for (const shelfLine& line : lines) {
    // Creates the controls the first time a line appears.
    shelfCtl& ctl = view.shelf->ctlOf[line.key];
    if (ctl.cancel.clicked(ctx) && engine != nullptr) {
      std::vector<xferRow> rows;
      for (const auto& r : line.group.rows) rows.push_back(r.ptr);
      // A batch of five with two remaining is cancelled by the first click. Once none remain, the
      // next click removes its rows from the shelf.
      if (line.isGroup && line.group.remaining > 0) {
        cancelRows(app, engine, "cancel batch", std::move(rows));
      } else if (line.isGroup) {
        for (const auto& r : rows) engine->transfers().removeXfer(r);
      } else if (isFinished(line.row.state)) {
        engine->transfers().removeXfer(line.row.ptr);
      } else {
        cancelRows(app, engine, "cancel", {line.row.ptr});
      }
    }
    if (line.isGroup && ctl.open.clicked(ctx)) {
      // A toggle: erase returns 0 when the batch was not open, and only then is it inserted.
      if (view.shelf->openBatches.erase(line.group.batch) == 0) view.shelf->openBatches.insert(line.group.batch);
    }
    for (const gx::PointerEvent& e : ctx.pointerEvents(ctl.tag.tag())) {
      if (e.kind != gx::PointerKind::Press) continue;
      if (e.button != gx::kButtonSecondary) {
        // The same kind of toggle for a row's selection. A batch line has no selection of its own.
        if (!line.isGroup && view.shelf->sel.erase(line.row.ptr.get()) == 0) view.shelf->sel.insert(line.row.ptr.get());
        continue;
      }
      // The secondary button only adds the row, so opening the menu on a selected row does not
      // deselect it.
      if (!line.isGroup) view.shelf->sel.insert(line.row.ptr.get());
      view.shelf->prioTargets.clear();
      auto add = [&](const xferView& v) {
        // Priority is offered for waiting rows alone. With A queued and B running selected, a
        // secondary press on a queued C gives the targets A and C.
        if (v.state != xferState::Queued) return;
        auto& targets = view.shelf->prioTargets;
        // A row can come both from the selection and from the pressed batch, and is listed once.
        if (std::find(targets.begin(), targets.end(), v.ptr.get()) == targets.end()) targets.push_back(v.ptr.get());
      };
      for (const auto& v : views) {
        if (view.shelf->sel.contains(v.ptr.get())) add(v);
      }
      for (const auto& v : line.group.rows) add(v);
      // With no queued row among the targets the menu stays closed, or closes if an earlier press
      // had opened it.
      view.shelf->prioOpen = !view.shelf->prioTargets.empty();
    }
  }

  if (view.shelf->prioClose.clicked(ctx)) view.shelf->prioOpen = false;
  for (auto [btn, prio] : {std::pair{&view.shelf->prioHigh, kPrioHigh}, std::pair{&view.shelf->prioNorm, kPrioNormal},
                           std::pair{&view.shelf->prioLow, kPrioLow}}) {
    // The click is read before prioOpen is tested, so one made while the menu is closed is used up
    // and does not act when it opens.
    if (!btn->clicked(ctx) || !view.shelf->prioOpen) continue;
    view.shelf->prioOpen = false;
    std::vector<xferRow> rows;
    for (const xfer* target : view.shelf->prioTargets) {
      // A target that left the shelf while the menu was open is skipped.
      if (auto it = live.find(target); it != live.end()) rows.push_back(it->second);
    }
    if (engine != nullptr) engine->transfers().setXferPrio(rows, prio);
  }
  if (view.shelf->clearBtn.clicked(ctx) && engine != nullptr) engine->transfers().clearFinishedXfers();
  if (view.shelf->cancelAllBtn.clicked(ctx)) {
    std::vector<xferRow> rows;
    for (const auto& v : views) {
      // Finished rows are left to the clear button. Rows in folded batches are included, since
      // this walks the snapshot and not the shown lines.
      if (!isFinished(v.state)) rows.push_back(v.ptr);
    }
    cancelRows(app, engine, "cancel all", std::move(rows));
  }
}

// [SECTION] Pane buttons

void handlePanes(ui& view, App& app, const frameSnap& fs, gx::Context& ctx) {
  // The frame's copy when it took one; a tab that turned to the files in this frame copies here.
  std::optional<filesView> own;
  // When the frame has no copy, the reference points into own, which therefore has to stay alive
  // for the rest of the function.
  const filesView& panes = fs.panes ? *fs.panes : own.emplace(app.files().view());
  // The selections are settled before any button is read, so that an action cannot apply names
  // picked in the previous folder to the new one.
  keepSelectionFor(panes.local.path, view.local->lastSelPath, view.local->sel);
  keepSelectionFor(panes.remote.path, view.remote->lastSelPath, view.remote->sel);
  // The anchor follows the listing version and not the path, so a refresh that brings a new
  // listing drops it while the selection stays.
  keepAnchorFor(panes.local.listVer, view.local->lastVer, view.local->anchor);
  keepAnchorFor(panes.remote.listVer, view.remote->lastVer, view.remote->anchor);

  handleCompletion(view, app, panes, ctx);
  const bool showHidden = app.prefsCopy().showHidden;
  // A long listing is sorted on a task (its rows keep the order they came in meanwhile), as the
  // panes draw it.
  const auto& localAll = sorted(view.local->sorted, panes.local.entries, panes.local.listVer, view.local->sort,
                                redrawWhenSorted(app.weak_from_this()));
  const auto& remoteAll = sorted(view.remote->sorted, panes.remote.entries, panes.remote.listVer, view.remote->sort,
                                 redrawWhenSorted(app.weak_from_this()));
  // The visible rows are derived from the sorted ones, so sorting has to come first.
  const auto& localShown = get(view.local->vis, localAll, panes.local.listVer, view.local->sort, showHidden,
                               view.local->filterEd.editor.text());
  const auto& remoteShown = get(view.remote->vis, remoteAll, panes.remote.listVer, view.remote->sort, showHidden,
                                view.remote->filterEd.editor.text());
  paneRef local{false, panes.local.path, localAll, localShown, view.local->sel};
  paneRef remote{true, panes.remote.path, remoteAll, remoteShown, view.remote->sel};

  if (view.local->upBtn.clicked(ctx)) {
    view.local->sel.clear();
    app.files().localUp();
  }
  if (view.remote->upBtn.clicked(ctx)) {
    view.remote->sel.clear();
    app.files().remoteUp();
  }
  // Browsing the current path again with no child name reloads the listing.
  if (view.local->refreshBtn.clicked(ctx)) app.files().localBrowse(panes.local.path, "");
  if (view.remote->refreshBtn.clicked(ctx)) app.files().remoteBrowse(panes.remote.path, "");
  for (auto [btn, pane] : {std::pair{&view.local->allBtn, &local}, std::pair{&view.remote->allBtn, &remote}}) {
    if (!btn->clicked(ctx)) continue;
    const std::vector<std::string> shown = namesOf(pane->visibleRows);
    const std::set<std::string>& sel = pane->sel;
    const bool all = !shown.empty() && std::all_of(shown.begin(), shown.end(), [&](const std::string& n) {
      return sel.contains(n);
    });
    // Selecting all toggles. With a, b and c shown and only a selected, the first click selects
    // all three and the second clears them. Names selected but not visible are dropped either way.
    pane->sel.clear();
    if (!all) pane->sel.insert(shown.begin(), shown.end());
  }
  for (auto [btn, pane] : {std::pair{&view.local->newBtn, &local}, std::pair{&view.remote->newBtn, &remote}}) {
    // Kind 0 asks for a new folder and kind 1 for a rename. The path is stored with the request,
    // so the dialog acts on this folder even if the pane has moved on by the time it is confirmed.
    if (btn->clicked(ctx)) view.pendText = pendTextInput{.kind = 0, .remote = pane->remote, .path = pane->path};
  }
  for (auto [btn, pane] : {std::pair{&view.local->renBtn, &local}, std::pair{&view.remote->renBtn, &remote}}) {
    if (!btn->clicked(ctx)) continue;
    const auto target = singleTarget(*pane);
    if (!target) continue;
    view.pendText = pendTextInput{
        .kind = 1, .remote = pane->remote, .path = pane->path, .orig = target->Name, .isDir = target->IsDir};
    // The dialog opens with the current name to edit. Confirming it unchanged does nothing.
    view.textEd.editor.setText(target->Name);
  }
  for (auto [btn, pane] : {std::pair{&view.local->delBtn, &local}, std::pair{&view.remote->delBtn, &remote}}) {
    if (!btn->clicked(ctx)) continue;
    // Takes the whole listing, so selected entries that the filter hides are deleted too. They are
    // copied into the request, and the deletion works on that copy after confirmation.
    std::vector<wire::DirEntry> items = selectedOf(pane->sortedRows, pane->sel);
    if (!items.empty()) view.pendDel = pendDelete{.remote = pane->remote, .path = pane->path, .items = std::move(items)};
  }

  // The row menu's Transfer asks for a click of Upload or Download, read just below.
  handleRowMenu(view, app, local, remote, ctx);

  if (view.uploadBtn.clicked(ctx)) {
    std::vector<std::string> paths;
    // Also from the whole listing, so a filter typed after selecting does not reduce the upload.
    // Each name becomes a full path here because the engine is given paths and not a folder.
    for (const auto& e : selectedOf(localAll, view.local->sel)) paths.push_back(localJoin(panes.local.path, e.Name));
    if (!paths.empty()) withEngine(app, view.files, "upload", [paths](Files& f) { f.armUploadBatchInto("", paths); });
  }
  if (view.downloadBtn.clicked(ctx)) {
    // Downloads pass the entries themselves and, like uploads, include selected ones the filter
    // hides.
    std::vector<wire::DirEntry> entries = selectedOf(remoteAll, view.remote->sel);
    if (!entries.empty()) {
      withEngine(app, view.files, "download", [entries](Files& f) { f.armDownloadBatchInto("", entries); });
    }
  }
}

}  // namespace

void openLocalFile(App& app, const std::string& dir, const std::string& name) {
  const std::string path = localJoin(dir, name);
  // A failure is only logged, and the caller is not told.
  if (auto opened = openWithDefaultApp(path); !opened) app.logf("open %s: %v", path, opened.error());
}

void handleFiles(ui& view, App& app, const frameSnap& fs, gx::Context& ctx) {
  // The panes' controls exist only in the files workspace; other tabs copy no listing.
  if (view.tab == kTabFiles) handlePanes(view, app, fs, ctx);
  // Runs on every tab, so transfers can be controlled while another workspace is shown.
  handleShelf(view, app, ctx);
}

// [SECTION] Dialogs

void handleFileDialogs(ui& view, App& app, gx::Context& ctx) {
  // The files object keeps the paste waiting for its confirmation; the dialog shows that one.
  Files* files = view.files;
  // Refreshed on each frame, so clearing the view's copy alone would not close the dialog for
  // good: the files object has to be told as well.
  if (files) view.pendMove = files->pendingMove();
  if (view.mvNoBtn.clicked(ctx)) {
    if (files) files->cancelMove();  // the cut stays for another paste
    view.pendMove.reset();
  }
  if (view.mvGoBtn.clicked(ctx) && view.pendMove) {
    if (files) {
      files->confirmMove();
    } else {
      // The note goes to the pane the items were meant for.
      app.notePane(view.pendMove->destRemote, "files: this session has no transfer engine — nothing was moved");
    }
    view.pendMove.reset();
  }
  if (view.delCancelBtn.clicked(ctx)) view.pendDel.reset();
  if (view.delConfirmBtn.clicked(ctx) && view.pendDel) {
    // Taken out of the view first, so the dialog closes at once and the task owns the list it
    // deletes.
    pendDelete del = std::move(*view.pendDel);
    view.pendDel.reset();
    (del.remote ? view.remote->sel : view.local->sel).clear();
    app.runOnTask("delete", [del = std::move(del)](App& a) {
      if (del.remote) {
        a.files().deleteRemoteItems(del.path, del.items);
      } else {
        a.files().deleteLocalItems(del.path, del.items);
      }
    });
  }
  if (view.overCancelBtn.clicked(ctx) && view.pendOver) {
    const size_t files = view.pendOver->uploads.size() + view.pendOver->downloads.size();
    // The note is the transfer code's own sentence and is not translated.
    app.notePane(view.pendOver->isUpload, base::format("Cancelled — %d file(s) not transferred.", files));
    view.pendOver.reset();
  }
  for (auto [btn, choice] : {std::pair{&view.overOverBtn, overwriteChoice::Overwrite},
                             std::pair{&view.overRenBtn, overwriteChoice::KeepBoth},
                             std::pair{&view.overSkipBtn, overwriteChoice::SkipExisting}}) {
    if (!btn->clicked(ctx) || !view.pendOver) continue;
    // Moving out the prompt leaves pendOver set but emptied. The reset below is what closes the
    // dialog and stops another choice in this loop from using it.
    withEngine(app, view.files, "overwrite", [prompt = std::move(*view.pendOver), picked = choice](Files& f) {
      f.resolveOverwrite(prompt, picked);
    });
    view.pendOver.reset();
  }
  if (view.resumeBtn.clicked(ctx)) withEngine(app, view.files, "resume", [](Files& f) { f.resumeFromPrompt(); });
  if (view.resumeDiscardBtn.clicked(ctx)) withEngine(app, view.files, "discard", [](Files& f) { f.discardResume(); });

  if (view.textCancelBtn.clicked(ctx)) view.pendText.reset();
  bool confirmed = view.textOkBtn.clicked(ctx);
  // Enter in the name field confirms as OK does.
  while (auto event = view.textEd.editor.nextEvent()) {
    // The loop empties the queue even when no dialog is open, so an old Enter does not confirm the
    // next one.
    if (event->kind == gx::EditorEvent::Submit) confirmed = true;
  }
  // Cancel has already cleared pendText above, so it wins over an OK or Enter in the same frame.
  if (confirmed && view.pendText) {
    const pendTextInput text = std::move(*view.pendText);
    view.pendText.reset();
    const std::string name(base::trimSpace(view.textEd.editor.text()));
    // Typing " docs " while renaming "docs" trims to the same name, so the dialog closes and no
    // task runs. An empty name ends the same way for both kinds.
    if (!name.empty() && (text.kind == 0 || name != text.orig)) {
      // The request and the name are copied in, since the task may run after the view has changed.
      app.runOnTask("name", [text, name](App& a) {
        FileServices& files = a.files();
        if (text.kind == 0 && text.remote) files.newRemoteFolder(text.path, name);
        if (text.kind == 0 && !text.remote) files.newLocalFolder(text.path, name);
        if (text.kind == 1 && text.remote) files.renameRemote(text.path, text.orig, name);
        if (text.kind == 1 && !text.remote) files.renameLocal(text.path, text.orig, name);
      });
    }
  }

  // Batches are decided one at a time, and never under a dialog that would hide the decision.
  Files* engine = view.files;
  // The conditions come before the call because taking a prompt hands it over to the view.
  // Standing after the buttons, this can show the next batch in the same frame that settled the
  // previous one.
  if (engine != nullptr && !view.pendOver && !view.pendInfo && !view.showLog && !view.showDiag && !view.pendDel) {
    view.pendOver = engine->takeOverPrompt();
  }
}

}  // namespace viewerapp
