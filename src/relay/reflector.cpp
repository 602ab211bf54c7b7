/*
 * Derives the reflector's address from a relay URL, returning a default Address when none can be
 * found.
 */
#include "relay/reflector.h"

#include "base/build_settings.h"
#include "base/net/resolve.h"
#include "ws/url.h"

namespace relay {

base::net::Address ReflectorAddr(std::string_view url, const Resolver& resolver) {
  const auto port = static_cast<uint16_t>(base::build::kRelayReflectorPort);
  auto parsed = ws::parseUrl(url);
  if (!parsed || parsed->hostname.empty()) return {};
  // An IP literal needs no lookup and may be IPv6, whereas a name yields only IPv4.
  if (auto literal = base::net::Address::parseIp(parsed->hostname)) return literal->unmapped().withPort(port);
  auto addresses = resolver ? resolver(parsed->hostname) : base::net::resolve(parsed->hostname, 0);
  if (!addresses) return {};
  for (const base::net::Address& address : *addresses) {
    const base::net::Address plain = address.unmapped();
    if (plain.family() == base::net::Family::IPv4) return plain.withPort(port);
  }
  return {};
}

}  // namespace relay
