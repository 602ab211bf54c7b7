// The Tunnel workspace: a form that opens a route (a port on this machine's loopback address
// carried through the session to a host and port as the remote machine sees them), the line that
// says why the last attempt failed, and the list of open routes, each with Close. The routes
// themselves live in the session (viewerapp/side/tunnels.h).
//
//   viewerapp::zvnTunnelWorkspace(view, app, ctx);
//   if (view.tunnelForm->addBtn.clicked(ctx)) viewerapp::addTunnelFromInputs(view, app);   // the frame's input
//
// Thread: the window's UI thread (opening a route listens on that thread too).
#pragma once

#include <deque>
#include <string>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/scrollbar.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/workspace/tunnel_workspace.h"

namespace viewerapp {

class App;
struct ui;

// What the Tunnel workspace keeps between frames; a tab's view controller holds one
// (ui::tunnelForm).
// Each member's flat name (the name the view controller's field had), for grep:
// localEd = tunLocalEd, targetEd = tunTargetEd, addBtn = tunAddBtn, list = tunList,
// closeBtns = tunCloseBtns, error = tunErr.
struct tunnelFormState {
  // Sets the two fields and the list up.
  tunnelFormState();

  zvnInput localEd, targetEd;
  gx::Clickable addBtn;
  gx::ScrollList list;
  std::deque<gx::Clickable> closeBtns;  // one per open tunnel, in the session's order
  std::string error;
};

inline constexpr std::string_view kLocalPortNotNumber = "Local port must be a number (e.g. 13389).";
// Below this width inside the form card the heading stands above the fields.
inline constexpr float kTunnelFieldsDp = 430;
inline constexpr float kTunnelSideBySideDp = 690;

// Reads the two fields and asks the session for the route: the error takes the refusal's text, or
// is cleared on success, when the target field is emptied too (the port stays).
void addTunnelFromInputs(ui& view, App& app);
// "%d OPEN" for the route count (translated with the number in it).
std::string openRoutesText(size_t count);

gx::Dims zvnTunnelWorkspace(ui& view, App& app, gx::Context& ctx);

}  // namespace viewerapp
