// What the file panes, their row menu, the path completion, the file dialogs and the transfer
// shelf do when clicked. The panes and the shelf are drawn by the files workspace; their
// clickables and tags live in `ui`, and the frame controller calls these at the start of the
// frame, before anything is drawn, so a click shows its effect in the same frame.
//
// The batches, the overwrite decisions, the resume offer and the transfer list belong to the
// session's files object (files/files.h), which the tab's view is given when the tab is made
// (ui::files); a session whose files object is another one (a test's recording stand-in) has
// none of them, and a click that needs them logs so.
//
// Thread: the window task of the tab. Work that blocks (the disk, the link) runs on a task of the
// session; the rest runs here and takes the session's locks itself.
#pragma once

#include "gx/context.h"
#include <string>

namespace viewerapp {

class App;
struct frameSnap;
struct ui;

// While the files workspace is the tab's section: the pane buttons (up, refresh, select all, new
// folder, rename, delete, upload, download), the path completion of both panes and the row menu.
// Then, on every section, the transfer shelf's controls.
// `fs` is the frame's copy; its panes are used when it took them.
void handleFiles(ui& view, App& app, const frameSnap& fs, gx::Context& ctx);

// The buttons of the move, delete, overwrite, resume and name dialogs; then, when none of the
// dialogs that would hide it is open, the next overwrite decision from the session's queue.
void handleFileDialogs(ui& view, App& app, gx::Context& ctx);

// Opens a file of the local pane's folder `dir` (name alone when dir is empty) with the system's
// default application (kit/system_open.h), as a double click and the row menu's Open do; a refusal
// or a failure goes to the session log.
void openLocalFile(App& app, const std::string& dir, const std::string& name);

}  // namespace viewerapp
