// One file pane of the files workspace (the local or the remote one), drawn and driven once per
// frame: its visible rows from the pane model's caches, selection by pointer, opening rows, rows
// dragged out (pane_dnd.h) and the drop of the other pane's rows, the pane's keys (pane_keys.h),
// the column titles' sort, the path editor kept on the pane's folder, automatic scrolling while
// rows are dragged, the row menu's trigger and place; then its look (file_pane_look.cpp): header
// and count badge, path row, toolbar, note, completions, and the list area with its rows or an
// empty state.
//
// The toolbar's clicks (up, refresh, select all, new folder, hidden, rename, delete, upload,
// download) are carried out by the frame controller (file_actions.h) before the pane draws.
//
//   filePaneInputs local{.errText = pane.err, .entries = rows, .listVer = pane.listVer, ...};
//   zvnFilePane(view, app, false, "THIS COMPUTER", "Local workspace", pane.path, local, ctx);
//
// Thread: the window task of the tab; every field it touches is the pane's own in `ui`.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/scrollbar.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/workspace/files/pane_row_inputs.h"
#include "viewerapp/window/ui_records.h"
#include "wire/msg.h"

namespace viewerapp {

class App;
class Files;
struct ui;

// What the workspace hands a pane for this frame.
struct filePaneInputs {
  std::string errText;  // the listing's error, "" when it worked
  std::string note;     // the pane's line of refusals and outcomes
  bool loading = false; // a remote listing is on its way (never for the local pane)
  const std::vector<wire::DirEntry>* entries = nullptr;  // the sorted listing
  int64_t listVer = 0;
  bool showHidden = false;
  std::vector<std::string> completions;  // the path editor's completions
  std::function<void(const std::string& name)> enterFolder;
  std::function<void(const std::string& path)> goToFolder;
  std::function<void(const std::string& name)> openEntry;
};

// The pane's drag side: what it reports in `dragSideSet` while one of its rows is dragged.
inline constexpr int kDragSideLocal = 1;
inline constexpr int kDragSideRemote = 2;
// Whether the pane is the one a drag of the other pane's rows is over (it shows the hot border).
bool paneIsHot(bool remote, int dragHotSide);

// Rows of the other pane dropped here: paths for the remote pane, entries for the local one;
// `folderIndex` is the visible folder row under the pointer, or -1. Upload or download on a task
// of the session into that folder, or into the other pane's folder (""); anything else is ignored.
struct paneDropPlan {
  enum Kind { None, Upload, Download } kind = None;
  std::string into;  // "" for the pane's own folder
  bool operator==(const paneDropPlan&) const = default;
};
paneDropPlan planPaneDrop(bool remote, const std::string& path, const std::vector<wire::DirEntry>& rows, size_t paths,
                      size_t entries, int folderIndex);
// Starts what planPaneDrop says on a task of the session: the upload or download batch.
void startPaneDrop(App& app, Files* engine, const paneDropPlan& plan, std::vector<std::string> paths,
                   std::vector<wire::DirEntry> entries);

gx::Dims zvnFilePane(ui& view, App& app, bool remote, std::string_view title, std::string_view subtitle,
                     const std::string& path, const filePaneInputs& in, gx::Context& ctx);

}  // namespace viewerapp
