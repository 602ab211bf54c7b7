/*
 * Scans the LAN by sending one UDP probe to each target, then reading answers until a single
 * deadline passes. Each datagram is decoded, stamped with its sender's address, dropped if it came
 * from this machine, and otherwise kept in a map by ID. The map is finally turned into a list
 * sorted by name. All state belongs to the call, and the plain variant only turns a failed scan
 * into an empty list.
 */
#include "viewerapp/session/discover.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string_view>

#include "base/json.h"
#include "base/net/deadline.h"
#include "base/net/udp.h"
#include "lanaddr/lanaddr.h"

namespace viewerapp {

namespace {

using base::net::Address;
using base::net::Family;
using base::net::UdpSocket;

// Only the exact text "1" counts; "true" or "01" leaves broadcasting on.
bool sandboxed() {
  const char* value = std::getenv(kNetSandboxVariable);
  return value != nullptr && std::string_view(value) == "1";
}

// Port 9155 when it is free, else any free port; nothing when neither binds.
std::unique_ptr<UdpSocket> openProbeSocket(const discoverOptions& options) {
  const auto bind = [&](uint16_t port) {
    const Address at = Address::any(Family::IPv4, port);
    return options.bindSocket ? options.bindSocket(at) : UdpSocket::bind(at);
  };
  auto socket = bind(options.replyPort);
  // A reply port of 0 has already asked for any free port, so a second try would be the same bind
  // again.
  if (!socket && options.replyPort != 0) socket = bind(0);
  if (!socket || !*socket) return nullptr;
  return std::move(*socket);
}

}  // namespace

std::vector<Address> discoveryTargets() {
  if (sandboxed()) return {Address::loopback(Family::IPv4, kDiscoveryHostPort)};
  return lanaddr::BroadcastTargets(kDiscoveryHostPort);
}

std::optional<peerInfo> decodeDiscoveryAnswer(std::span<const uint8_t> datagram) {
  if (datagram.size() <= 4 || datagram.size() < kDiscoveryAnswerMagic.size()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  if (text.substr(0, kDiscoveryAnswerMagic.size()) != kDiscoveryAnswerMagic) return std::nullopt;
  auto json = base::parseJson(text.substr(kDiscoveryAnswerMagic.size()), kDiscoveryAnswerBytes);
  if (!json || !json->is_object()) return std::nullopt;
  peerInfo peer;
  const bool typed = base::readMember(*json, "id", peer.ID) && base::readMember(*json, "name", peer.Name) &&
                     base::readMember(*json, "ip", peer.IP) && base::readMember(*json, "port", peer.Port) &&
                     base::readMember(*json, "version", peer.Version);
  // The ID becomes the map key of the scan, so an answer without one cannot be listed.
  if (!typed || peer.ID.empty()) return std::nullopt;
  return peer;
}

std::vector<peerInfo> discoverPeers(base::Duration timeout, const discoverOptions& options) {
  auto found = discoverPeersOrError(timeout, options);
  if (!found) return {};
  return std::move(*found);
}

base::Result<std::vector<peerInfo>> discoverPeersOrError(base::Duration timeout, const discoverOptions& options) {
  std::unique_ptr<UdpSocket> socket = openProbeSocket(options);
  if (!socket) return base::fail("lan discovery: no UDP socket could be opened");
  (void)socket->setBroadcast(true);

  const std::vector<Address> targets = options.targets ? options.targets() : discoveryTargets();
  // Send errors are ignored so that one unreachable destination does not stop the probes to the
  // others.
  for (const Address& target : targets) (void)socket->sendTo(kDiscoveryProbe, target);

  const std::set<std::string> own = options.ownAddresses ? options.ownAddresses() : lanaddr::LocalIPs();
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::systemClock();
  // Set once, before the loop, so answers do not extend the scan: with 1,100 ms, an answer at
  // 1,000 ms leaves 100 ms for the rest.
  socket->setReadDeadline(base::net::deadlineAfter(timeout, clock));

  std::map<std::string, peerInfo> byID;
  std::array<uint8_t, kDiscoveryAnswerBytes> buffer{};
  for (;;) {
    auto datagram = socket->recvFrom(buffer);
    if (!datagram) break;  // the deadline ends every scan
    // The buffer is reused, so only the received length is decoded; past it may lie the tail of a
    // longer, earlier answer.
    auto peer = decodeDiscoveryAnswer(std::span(buffer).first(datagram->size));
    if (!peer) continue;
    // An IPv4 sender in IPv6-mapped form is reduced to plain IPv4 first, so its text can match an
    // entry of the own addresses.
    const Address from = datagram->from.unmapped();
    peer->IP = lanaddr::plainIpText(from);
    if (from.isLoopback() || own.contains(peer->IP)) continue;
    byID[peer->ID] = std::move(*peer);  // a later answer replaces an earlier one
  }
  (void)socket->close();

  std::vector<peerInfo> found;
  found.reserve(byID.size());
  for (auto& [id, peer] : byID) found.push_back(std::move(peer));
  // The list arrives in ID order from the map, and the stable sort keeps that order among hosts of
  // equal name.
  std::stable_sort(found.begin(), found.end(), [](const peerInfo& a, const peerInfo& b) { return a.Name < b.Name; });
  return found;
}

}  // namespace viewerapp
