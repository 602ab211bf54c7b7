// The hand-over panel: who else is on the remote machine, this viewer's request for control, an
// answer to another viewer's request, and short messages between the viewers. It opens from the
// control pill and by itself when another viewer asks for control; while such a request waits,
// neither Close nor the backdrop gets rid of it. The state is the session's (viewerapp/side/
// handover.h); the panel reads it through its getters and acts through its three operations.
//
//   view.handleHandoverClicks(app, ctx);              // the frame's input, once per frame
//   viewerapp::handoverModal(view, app, ctx);         // while pendHandover, in the dialog chain
//
// Thread: the window's UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "gx/context.h"
#include "wire/msg.h"

namespace viewerapp {

class App;
struct ui;

// A viewer's row text: the name, "  (you)" for this viewer, and "  ·  " with the time since it
// joined cut to whole minutes ("1m0s", "0s") when that is known.
std::string viewerRowText(const wire::Viewer& viewer, base::WallTime now);

gx::Dims handoverModal(ui& view, App& app, gx::Context& ctx);

}  // namespace viewerapp
