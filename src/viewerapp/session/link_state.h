// The session's link as App keeps it: the current link and how it runs, the attempt and the end
// (linkState), and the relay-to-direct upgrade that may move it (upgradeState). Every field is
// guarded by App::mu.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

#include "base/clock.h"
#include "viewerapp/session/link_client.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

// The current link, its path, the attempt that makes one and the reconnect after it drops
// (connect.cpp, disconnect.cpp, reconnect.cpp, app_state.cpp).
struct linkState {
  std::shared_ptr<client> cli;                // (mu) the current link
  std::shared_ptr<client> attemptLink;        // (mu) the link an attempt is keying, not yet current
  connState state = kStateNotConnected;       // (mu)
  std::string errMsg;                         // (mu)
  bool viaRelay = false, p2p = false, p2pReverse = false;  // (mu)
  std::string p2pKind;                        // (mu)
  int connPhase = 0;                          // (mu) 0 dialling, 1 key exchange, 2 installed
  base::WallTime sessionStart{};              // (mu)
  bool manualDisconnect = false;              // (mu)
  bool reconnecting = false, dialing = false, dialCancel = false;  // (mu)
  bool droppedDuringLoop = false;             // (mu) a drop met a running reconnect loop
  std::string dropWords;                      // (mu) why the last link dropped, as shown
  std::string liveKey, activeAddr;            // (mu) registry marks while connected
};

// The upgrade loop's state, the NAT kinds it found and whether both ends share a public address
// (upgrade.cpp, target_state.cpp).
struct upgradeState {
  bool p2pGaveUp = false, upgrading = false;  // (mu)
  std::string upgradeStatus;                  // (mu)
  std::stop_source upgradeStop;               // (mu) the running upgrade loop's dials; see App::upgradeStopFor
  std::string myNATKind, hostNATKind;         // (mu) kept for the upgrade loop
  bool samePublic = false;                    // (mu)
  std::string samePublicHost;                 // (mu)
};

}  // namespace viewerapp
