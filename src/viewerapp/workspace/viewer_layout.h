// viewerapp/workspace: the session workspace a tab draws — the frame controller, header and rail,
// controls, picture panel, chat, tunnels, drive and hand-over — on window/'s view controller.
//
// The spine of a session tab's window: the background, the backdrop, the viewer column (header,
// access line, body) and the toast on top. The body is the connecting view, the PIN prompt or the
// workspace area in its bar form (tab bar above the stage) or side form (rail beside the stage),
// chosen by the tab's dock mode and the window's orientation.
//
// Thread: the window's UI thread.
#pragma once

#include "gx/context.h"
#include "gx/widget.h"

namespace viewerapp {

class App;
struct frameSnap;
struct ui;

// Whether the session is live: linked, no PIN asked, connected.
bool sessionLive(const ui& view, const frameSnap& fs);
// Side-form rail contents: the workspace of the current tab (tunnel, chat, drive) or the shelf
// (unless the rail gives it to the files workspace this frame: shelfInRail).
bool railHoldsWorkspace(const ui& view);
bool railHoldsShelf(const ui& view);

gx::Dims zvnViewerLayout(ui& view, App& app, const frameSnap& fs, gx::Widget body, gx::Context& ctx);
gx::Dims zvnViewerColumn(ui& view, App& app, const frameSnap& fs, gx::Widget body, gx::Context& ctx);

}  // namespace viewerapp
