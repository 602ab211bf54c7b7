// The home's system opener as the program binds it: web links (the host's web panel) and local
// files (the licences page) through openURL and openWithDefaultApp (kit/system_open.h), the same
// road as the session window's files; the opener starts the browser or the file's application and
// never a program or a launcher.
#pragma once

#include "viewerapp/home/home_services.h"

namespace viewerapp {

// Fills openURL and openPath of `services` where still empty. A link the opener refuses or cannot
// start is logged (the link is the local host's address, no secret) and otherwise ignored; a path
// goes to the opener as it is (one argument), whose refusal or failure is the result.
void bindOpenerServices(zvnHomeServices& services);

}  // namespace viewerapp
