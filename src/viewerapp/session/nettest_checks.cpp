// The connection test's own checks that are not punches: the health probe of a direct candidate,
// the rows about this machine's network, and the defaults of the world the test reaches through.
#include <cctype>

#include "base/format.h"
#include "base/http.h"
#include "base/net/udp.h"
#include "lanaddr/lanaddr.h"
#include "portmap/portmap.h"
#include "punch/reflexive.h"
#include "relay/relay.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

namespace {

using base::net::Address;
using base::net::Family;

// A host may only name a machine: an IP literal (with a zone) or a DNS name. Anything else could
// change what the request asks for, so it is refused before a URL is made from it.
bool plainHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    // The cast matters because isalnum is undefined for negative values, which a non-ASCII char
    // can have. Colon and percent admit "fe80::1%eth0", while a slash, "@" or "?" is refused.
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' || c == '%' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Fills only the members left unset, so a test can fake a few services and keep the defaults for
// the rest. The limits are passed through as given.
connTestServices withDefaults(connTestServices s, std::function<std::string()> ownNATKind) {
  if (s.clock == nullptr) s.clock = &base::systemClock();
  if (!s.lookup) s.lookup = [](const std::string& id) { return relay::Lookup(id); };
  if (!s.dialRelay) s.dialRelay = [] { return relay::Dial(relay::Sends::NoAccount); };
  if (!s.token) s.token = [](const std::string& id, relay::TokenRole role) { return relay::Token(id, role); };
  if (!s.reflector)
    s.reflector = [] {
      const std::vector<std::string> endpoints = relay::builtinEndpoints();
      // With no built-in endpoint the address is invalid, which localNetworkChecks reports as a
      // failed row instead of sending to it.
      return endpoints.empty() ? Address() : relay::ReflectorAddr(endpoints.front());
    };
  if (!s.globalIPv6s) s.globalIPv6s = [] { return lanaddr::GlobalIPv6s(); };
  if (!s.lanV4) s.lanV4 = [] { return lanaddr::LANv4(); };
  if (!s.myNATKind) s.myNATKind = std::move(ownNATKind);
  if (!s.mapUDP)
    s.mapUDP = [](uint16_t localPort, int leaseSeconds, std::optional<base::Duration> limit) -> base::Result<Address> {
      auto mapped = limit ? portmap::MapTimeout(portmap::kUDP, localPort, leaseSeconds, *limit)
                          : portmap::Map(portmap::kUDP, localPort, leaseSeconds);
      if (!mapped) return base::fail(mapped.error());
      // Tested before the narrowing cast below, which would turn 65536 into port 0. The result is
      // a success that holds no usable address, not an error.
      if (mapped->ExternalPort <= 0 || mapped->ExternalPort > 65535) return Address();  // no usable endpoint
      return mapped->ExternalIP.withPort(static_cast<uint16_t>(mapped->ExternalPort));
    };
  if (!s.globallyRoutable) s.globallyRoutable = [](const Address& address) { return portmap::GloballyRoutable(address); };
  return s;
}

healthProbe probeHealthz(const std::string& host, int port, base::Duration limit, base::Clock& clock) {
  healthProbe out;
  // Refused before a client is made, so nothing is sent and elapsedMs stays 0.
  if (!plainHost(host)) {
    out.status = base::fail("not a host name or address");
    return out;
  }
  const base::http::Client client(
      {.timeout = limit, .maxBodyBytes = kMaxHealthBytes, .proxy = base::http::ProxyUse::Never});
  const auto started = clock.now();
  auto reply = client.get("http://" + hostPortText(host, port) + "/healthz");
  // Taken before the reply is examined, so a timeout or refused connection reports its duration
  // too. The cast drops fractions: 12.9 ms becomes 12.
  out.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
  if (!reply) {
    out.status = base::fail(reply.error());
    return out;
  }
  if (reply->status != 200) {
    out.status = base::fail(base::format("HTTP %d", reply->status));
    return out;
  }
  // An undecodable body still sets info, so its presence means that something answered with 200,
  // not that the fields are filled.
  out.info = decodeHealth(reply->body).value_or(healthInfo{});
  return out;
}

// Runs when the relay reports the host offline. The checks depend on each other: the NAT type is
// tested only after the reflector has answered over UDP, while the IPv6 row is added in every
// case.
void App::localNetworkChecks() {
  const connTestServices& world = connTest_;
  const Address reflector = world.reflector();
  setDiagCurrent("Outbound UDP");
  if (!reflector.valid()) {
    addDiag("Outbound UDP", false, "no reflector address could be derived from the relay URL");
  } else if (auto socket = base::net::UdpSocket::bind(Address::any(Family::IPv4)); !socket) {
    addDiag("Outbound UDP", false, "cannot open a UDP socket: " + socket.error().text());
  } else {
    // The answer is kept and the socket closed before the result is examined, so both outcomes
    // release it. The NAT detection below is given only the reflector, not this socket.
    auto mine = punch::Reflexive(**socket, reflector, world.limits.localReflector);
    (void)(*socket)->close();
    if (!mine) {
      addDiag("Outbound UDP", false,
              "the reflector did not answer — this network blocks outbound UDP, so every P2P path is closed and "
              "sessions must use the relay: " +
                  mine.error().text());
    } else {
      addDiag("Outbound UDP", true, "reflector answered — this machine's public endpoint is " + mine->toString());
      setDiagCurrent("NAT type");
      const std::string kind = natWord(static_cast<int>(punch::DetectNATStable(reflector, world.limits.localNAT)));
      // Only "symmetric" and "blocked" fail the row; "unknown" passes along with "cone", since an
      // unclear detection does not show that punching would fail.
      addDiag("NAT type", kind != "symmetric" && kind != "blocked", "this machine is behind a " + kind + " NAT");
    }
  }
  setDiagCurrent("IPv6 availability");
  const std::vector<std::string> own6 = world.globalIPv6s();
  // Only the first address is shown, and front() is reached only when the list is not empty.
  if (!own6.empty()) addDiag("IPv6", true, "this machine has global IPv6 (" + own6.front() + ")");
  else addDiag("IPv6", false, "this machine has NO global IPv6 — the cleanest NAT-free path is unavailable");
}

}  // namespace viewerapp
