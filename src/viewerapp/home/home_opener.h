// The home's system opener as the program binds it: web links (the host's web panel) through the
// process's opener (platform/opener.h), which starts the browser and never a program or a
// launcher.
#pragma once

#include "viewerapp/home/home_services.h"

namespace viewerapp {

// Fills openURL of `services` when it is still empty. A link the opener refuses or cannot start
// is logged (the link is the local host's address, no secret) and otherwise ignored.
void bindOpenerServices(zvnHomeServices& services);

}  // namespace viewerapp
