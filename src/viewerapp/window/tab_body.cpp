/*
 * Passes a frame to the tab's view controller along with its session.
 */
#include "viewerapp/window/tab_body.h"

namespace viewerapp {

gx::Dims tabView(tab& t, gx::Context& ctx) { return t.ui->layout(*t.app, ctx); }

}  // namespace viewerapp
