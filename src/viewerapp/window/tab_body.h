// The body of a shown tab below the top bar: the session's view, drawn by the tab's view
// controller over the area it is given.
//
// Thread: the window's task.
#pragma once

#include "gx/context.h"
#include "viewerapp/window/tab.h"

namespace viewerapp {

gx::Dims tabView(tab& t, gx::Context& ctx);

}  // namespace viewerapp
