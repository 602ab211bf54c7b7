// The drag-and-drop side of one file pane, run by the pane (file_pane.cpp) each frame: which
// data type its rows offer and which it accepts, whether the pointer is over the pane, the
// folder row under a drag, and what was dropped on the pane. Local rows are offered as
// kLocalRowsType and taken only by the remote pane, remote rows the other way round, so rows
// never drop on their own pane.
//
//   syncPane(view.local->dnd, view.local->rows, false, ctx);
//   paneDrop drop = takeDrop(view.local->dnd, ctx, rows);
//   if (drop.ok) ...download drop.entries into the folder row drop.folderIndex...
//   for each folder row i: trackFolderRow(view.local->dnd, ctx, view.local->rows.use(i, ctx).drop.tag(), rows[i].Name);
//
// Thread: the window task of the tab; the paneDND is the pane's own field of `ui`.
#pragma once

#include <string>
#include <vector>

#include "gx/context.h"
#include "viewerapp/workspace/files/pane_row_inputs.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "wire/msg.h"

namespace viewerapp {

// Sets the types by side (the rows' draggables offer the pane's) and forgets `grabbed` once none
// of its rows is being dragged.
void syncPane(paneDND& dnd, paneRowInputs& rows, bool remote, const gx::Context& ctx);

// What the pane's drop target took in this frame: the dropped document's lists and the visible
// folder row the pointer was over (-1 when none); ok is false when nothing was dropped.
struct paneDrop {
  std::vector<std::string> paths;
  std::vector<wire::DirEntry> entries;
  int folderIndex = -1;
  bool ok = false;
};
// Reads the pane's pointer enter and leave (`hovered`) and its drop events: a drag of the
// accepted type beginning (`offered`), cancelled (also forgetting `hoverFolder`), or dropped. A
// document that does not decode is skipped.
paneDrop takeDrop(paneDND& dnd, const gx::Context& ctx, const std::vector<wire::DirEntry>& rows);

// A folder row named `name`, whose drop place is `rowDrop`: the pointer entering it makes it
// `hoverFolder`; leaving it forgets it when it is still this row's name.
void trackFolderRow(paneDND& dnd, const gx::Context& ctx, gx::Tag rowDrop, const std::string& name);

}  // namespace viewerapp
