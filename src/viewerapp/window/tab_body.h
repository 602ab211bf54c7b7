// The body of a shown tab below the top bar. Until the session view is in place it shows the
// session's state in words (and its error text), centred on the window background.
//
// Thread: the window's task; reads the session once per frame through its snapshot.
#pragma once

#include "gx/context.h"
#include "viewerapp/window/tab.h"

namespace viewerapp {

gx::Dims tabView(tab& t, gx::Context& ctx);

}  // namespace viewerapp
