/*
 * Gives the home a default LAN scan, leaving a preset one in place.
 */
#include "viewerapp/home/home_lan.h"

namespace viewerapp {

void bindLANServices(zvnHomeServices& services) {
  if (!services.discoverPeers)
    services.discoverPeers = [](base::Duration timeout) { return discoverPeersOrError(timeout); };
}

}  // namespace viewerapp
