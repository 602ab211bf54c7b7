// The home's LAN discovery as the program binds it: discoverPeers of the session engine, with a
// scan that could not open its socket reported as an error rather than as "none found".
#pragma once

#include "viewerapp/home/home_services.h"

namespace viewerapp {

// Fills `discoverPeers` of `services` when it is still empty.
void bindLANServices(zvnHomeServices& services);

}  // namespace viewerapp
