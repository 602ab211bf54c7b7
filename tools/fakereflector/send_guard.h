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
#include "base/text.h"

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

// The IPs of a program's -allow flag: comma-separated, blanks around each ignored.
inline base::Result<std::vector<base::net::Address>> parseAllowList(std::string_view list) {
  std::vector<base::net::Address> out;
  for (const std::string& text : base::split(list, ",")) {
    const std::string_view trimmed = base::trimSpace(text);
    if (trimmed.empty()) continue;
    ZVN_TRY(auto ip, base::net::Address::parseIp(trimmed));
    out.push_back(ip);
  }
  return out;
}

}  // namespace fakereflector
