// The parts a session is put together with in the program: the files object (files/files.h) and
// Side (side/side.h). The session object takes both from its services and makes neither itself;
// whoever starts a session — the desk's start-up and tabs, the home's connection test — fills
// the services with these first.
//
//   auto app = newApp(host, port, device, control, withSessionParts(services));
//
// Thread: any.
#pragma once

#include "viewerapp/session/app.h"

namespace viewerapp {

// The services with each part the caller left out filled in: the files object with its own
// options for an empty makeFiles, Side with the build's own parts for an empty makeSide.
AppServices withSessionParts(AppServices services);

}  // namespace viewerapp
