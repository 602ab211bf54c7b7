// The main window: its size and mode at opening, its home page, the command line's first tab,
// and its publication as the window that takes handed-back tabs.
//
//   openDeskWindow(services, opts, /*withHome=*/true, std::move(firstTab));   // on the window task
//
// Thread: the toolkit's thread (the window's task).
#pragma once

#include <memory>

#include "base/result.h"
#include "viewerapp/session/start_flags.h"
#include "viewerapp/window/desk_window.h"

namespace viewerapp {

// The options of the main window: its title, the remembered size (else the first tab's
// preferred size, else 1040 x 680), the minimum size, no system decorations, and the opening
// mode from the remembered mode, the "connect" flag and the displays.
gx::WindowOptions mainWindowOptions(deskGeometry& geometry, const StartOpts& opts, const tab* firstTab);

// Opens the main window and starts its loop; the home page is attached when asked, and the first
// tab (if any) is bound, themed and shown unless the home is shown.
base::Result<std::shared_ptr<deskWindow>> openDeskWindow(deskServices& services, const StartOpts& opts,
                                                         bool withHome, std::unique_ptr<tab> firstTab);

}  // namespace viewerapp
