// The viewer's dialling in the NAT lab: a relay client of the lab's relay, the program's dialling
// options pointed at the lab's relay and reflector (the program's own limits), and the target, the
// fake host in the other LAN.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "base/build_settings.h"
#include "natlab/lab_fixture.h"
#include "relay/client.h"
#include "viewerapp/session/p2p_dial.h"

namespace natlab_test {

inline std::unique_ptr<relay::Client> labRelayClient(const NatLab& lab) {
  relay::ClientOptions options;
  options.builtinEndpoints = {lab.relayUrl()};
  options.signingKey = base::build::kRelaySigningKey;
  return std::make_unique<relay::Client>(std::move(options));
}

// A router that maps nothing: the punch tests leave the port mapping out (it has a test of its own).
inline viewerapp::p2pPortMap noRouterMapping() {
  viewerapp::p2pPortMap seam;
  seam.map = [](int, base::Duration) -> base::Result<viewerapp::p2pMapping> { return base::fail("no mapping in this lab"); };
  seam.mapTimeout = [](int, base::Duration, base::Duration) -> base::Result<viewerapp::p2pMapping> {
    return base::fail("no mapping in this lab");
  };
  seam.globallyRoutable = [](const base::net::Address&) { return false; };
  return seam;
}

// The program's dialling options, toward the lab's relay and reflector; this machine's interfaces
// are those of the viewer's LAN when the dial runs there.
inline viewerapp::p2pDialOptions labDialOptions(const NatLab& lab, relay::Client& relay) {
  viewerapp::p2pDialOptions options;
  options.relay = &relay;
  options.reflector = [address = lab.reflector()] { return address; };
  options.portMap = noRouterMapping();
  options.punch.quiet = [](std::string_view) {};
  return options;
}

inline viewerapp::p2pTarget labTarget() {
  viewerapp::p2pTarget target;
  target.id = natlab::kHostId;
  target.device = "viewer-natlab";
  target.control = true;
  target.link.quiet = [](std::string_view) {};
  return target;
}

// Whether a dialled link reaches the fake host: the key exchange with its built-in key.
inline bool keyExchangeWorks(viewerapp::client& link) {
  auto done = link.handshakeE2E(base::build::kBuiltinE2EKey);
  if (!done) ADD_FAILURE() << "key exchange over the punched path: " << done.error().text();
  return done.has_value();
}

}  // namespace natlab_test
