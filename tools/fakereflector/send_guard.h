// SendGuard: where the punch fakes may send. Only to loopback addresses, and to the addresses a
// test named (the ends of network namespaces it made); anything else is refused, so a fake fed a
// stray endpoint never sprays the internet.
//
// Threads: immutable after construction; any thread.
#pragma once

#include <vector>

#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"

namespace fakereflector {

class SendGuard {
 public:
  explicit SendGuard(std::vector<base::net::Address> alsoAllowed = {}) : alsoAllowed_(std::move(alsoAllowed)) {}

  bool allows(const base::net::Address& to) const {
    if (to.isLoopback()) return true;
    for (const auto& allowed : alsoAllowed_)
      if (allowed.unmapped().sameIp(to.unmapped())) return true;
    return false;
  }

  // Sends when allowed; a refused target is an error, nothing goes out.
  base::Status sendTo(base::net::UdpSocket& socket, std::string_view bytes, const base::net::Address& to) const {
    if (!allows(to)) return base::fail("fake: refusing to send to " + to.toString() + " (not loopback)");
    return socket.sendTo(bytes, to);
  }

 private:
  std::vector<base::net::Address> alsoAllowed_;
};

}  // namespace fakereflector
