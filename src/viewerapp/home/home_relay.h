// The home's relay services as the program binds them: the single probe, the batch probe and the
// presence watch of the session engine, and the account key handed to the process's relay client.
#pragma once

#include "viewerapp/home/home_services.h"

namespace viewerapp {

// Fills each relay member of `services` that is still empty.
void bindRelayServices(zvnHomeServices& services);

}  // namespace viewerapp
