// The hand-over panel: who else is on the remote machine, this viewer's request for control, an
// answer to another viewer's request, and short messages between the viewers. It opens from the
// control pill and by itself when another viewer asks for control. It closes by "Close", a second
// click on the pill or a press on the backdrop, only while no such request waits; a press on the
// panel itself never closes it. The state is the session's (viewerapp/side/handover.h); the panel
// reads it through its getters and acts through its three operations.
//
//   view.handleHandoverClicks(app, ctx);              // the frame's input, once per frame
//   viewerapp::handoverModal(view, app, ctx);         // while pendHandover, in the dialog chain
//
// Thread: the window's UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/clock.h"
#include "gx/context.h"
#include "wire/msg.h"

namespace viewerapp {

class App;
struct ui;

// A viewer's row text: the name, "  (you)" for this viewer, and "  ·  " with the time since it
// joined cut to whole minutes ("1m0s", "0s") when that is known.
std::string viewerRowText(const wire::Viewer& viewer, base::WallTime now);

// The heights of the viewer list and of the lines between viewers, each of which needs the given
// height to show whole, in `room` pixels: both whole when they fit; otherwise each keeps at least
// half the room (or what it needs when less), the viewer list at least `viewersLeast` (its first
// row), and the other takes the rest, and both scroll.
std::pair<int, int> handoverListHeights(int room, int viewers, int lines, int viewersLeast = 0);

// The panel, as the dialog chain draws it: the viewer list and the lines scroll inside the card so
// that the answers to a request and "Close" are always on screen. A tab too short for the whole
// panel leaves out what matters least first (the lines between viewers, then the reason), puts the
// message field and "Send" on the bottom row beside "Close" and cuts a long viewer name to one
// line, keeping the heading, a whole row of the viewer list, who asks, the answers, the message
// field and the bottom row with "Close" inside the window (only a tab shorter than the smallest
// window's gives up the message field too). Where the whole panel fits, a request's reason and the
// heading naming who asks are whole; in a shorter tab each takes at most two lines, cut with "…".
gx::Dims handoverModal(ui& view, App& app, gx::Context& ctx);

}  // namespace viewerapp
