// The connection test's peer-to-peer checks: test runs of the forward hole punch, the reverse
// dial, the many-socket birthday punch and the IPv6 punch. Each opens its own sockets and relay
// connection, asks the host through the relay with a message that carries "test": true and never
// the account key, and closes everything before it returns (the sockets are owned here and close
// when they go out of scope).
#include <memory>

#include "base/format.h"
#include "base/net/deadline.h"
#include "base/net/udp.h"
#include "punch/birthday.h"
#include "punch/candidates.h"
#include "punch/punch.h"
#include "punch/reflexive.h"
#include "relay/requests.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

namespace {

using base::net::Address;
using base::net::Family;
using base::net::UdpSocket;
using Outcome = std::pair<bool, std::string>;

// The pair a row is made from: false for a check that did not open its path, with the text that
// explains why.
Outcome failed(std::string detail) { return {false, std::move(detail)}; }

// Keeps the order of the addresses, so an address that a caller also names in `ep` stays first in
// `eps` when it is first in the offer.
std::vector<std::string> texts(const std::vector<Address>& addresses) {
  std::vector<std::string> out;
  out.reserve(addresses.size());
  for (const Address& address : addresses) out.push_back(address.toString());
  return out;
}

// The router mapping when it may be offered: it succeeded, has a port, and is a public address.
Address usableMapping(const connTestServices& world, uint16_t localPort, std::optional<base::Duration> limit) {
  // An invalid Address stands for "no mapping to offer". Callers hand it to punch::Candidates as
  // it is, so a router without port mapping does not end a check by itself. The limit is passed on
  // unchanged; std::nullopt is what the reverse check gives.
  auto mapped = world.mapUDP(localPort, kPortMapLeaseSeconds, limit);
  if (!mapped || mapped->port() == 0 || !world.globallyRoutable(*mapped)) return {};
  return *mapped;
}

// A relay connection that has sent the test's request.
struct sentRequest {
  // Null exactly when the request was not sent; `error` then holds the reason. Callers must test
  // this before they use the connection.
  std::unique_ptr<ws::Conn> conn;
  std::string error;  // the row's text when the request could not be sent
};

sentRequest sendToRelay(const connTestServices& world, const relay::PunchRequest& request) {
  auto dialled = world.dialRelay();
  if (!dialled) return {nullptr, "relay unreachable: " + dialled.error().text()};
  // Taken out of the dial result because the connection has to outlive this function: the answer
  // arrives on it.
  std::unique_ptr<ws::Conn> conn = std::move(dialled->conn);
  if (auto sent = conn->WriteMessage(ws::kText, relay::encode(request)); !sent) {
    (void)conn->Close();
    return {nullptr, "relay write failed: " + sent.error().text()};
  }
  return {std::move(conn), ""};
}

// Waits for the host's answer ("punch-ans"), or the relay's word that none comes, or the limit;
// then closes the connection. The host's endpoints, possibly none.
std::vector<Address> awaitHostEndpoints(ws::Conn& conn, base::Duration limit) {
  // One deadline for the whole wait, set before the loop. Messages that are skipped below do not
  // extend it, so a relay that keeps sending other messages cannot hold the test past `limit`.
  conn.SetReadDeadline(base::net::deadlineAfter(limit));
  std::vector<Address> endpoints;
  for (;;) {
    auto message = conn.ReadMessage();
    if (!message) break;  // the deadline, or the relay closed
    if (message->opcode != ws::kText) continue;
    punchWait wait = readPunchReply(*message);
    if (wait.kind == punchWait::Kind::Skip) continue;
    // Reached for an answer and for a refusal alike. A refusal carries no endpoints, so a timeout,
    // a refusal and an answer without usable endpoints all give the caller the same empty list.
    endpoints = std::move(wait.endpoints);
    break;
  }
  (void)conn.Close();
  return endpoints;
}

}  // namespace

namespace {

relay::PunchRequest testRequest(const connTestServices& world, const std::string& id, const std::string& device,
                                bool control) {
  relay::PunchRequest request;
  request.target = id;
  // The token's role and the request's control flag both come from `control`, so the two cannot
  // disagree.
  request.token = world.token(id, control ? relay::TokenRole::Control : relay::TokenRole::View);
  request.device = device;
  request.control = control;
  request.test = true;  // and no account: the test never signs in
  return request;
}

// Offers `offer` (`ep` first) in `request` and waits for the host's endpoints: them, or the row's
// failure text (`noAnswer` when the relay says none come, or none came in time).
base::Result<std::vector<Address>> hostEndpointsFor(const connTestServices& world, relay::PunchRequest request,
                                                    std::string ep, const std::vector<Address>& offer,
                                                    std::string_view noAnswer) {
  // The request came by value, so it is completed here without touching the caller's copy. What
  // the caller has set already, such as the variant, is kept.
  request.ep = std::move(ep);
  request.eps = texts(offer);
  sentRequest sent = sendToRelay(world, request);
  if (!sent.conn) return base::fail(sent.error);
  std::vector<Address> host = awaitHostEndpoints(*sent.conn, world.limits.relayAnswer);
  // An empty list becomes a failure, so a successful result holds at least one endpoint and the
  // callers can punch without checking again.
  if (host.empty()) return base::fail(std::string(noAnswer));
  return host;
}

}  // namespace

// One socket serves the whole check: the reflector sees its public endpoint, the router maps its
// port, the host is told about both, and the punch leaves from it. A NAT ties a public endpoint to
// the local port that created it, so punching from another socket would make the advertised
// endpoint useless.
std::pair<bool, std::string> App::testPunchPath(const std::string& id) {
  const connTestServices& world = connTest_;
  bool control = false;
  {
    // The lock covers only the copy of the flag. What follows waits on the network for up to
    // several limits, and holding `mu` that long would block its other users.
    std::lock_guard lock(mu);
    control = control_;
  }
  const Address reflector = world.reflector();
  if (!reflector.valid()) return failed("cannot resolve the relay's UDP reflector address");
  auto socket = UdpSocket::bind(Address::any(Family::IPv4));
  if (!socket) return failed("cannot open a local UDP socket: " + socket.error().text());
  UdpSocket& udp = **socket;
  // A missing reply ends this check, unlike the reverse one: `ep` is the public endpoint here, and
  // there is none to send without it.
  auto mine = punch::Reflexive(udp, reflector, world.limits.punchReflector);
  if (!mine) return failed("reflector did not answer — outbound UDP may be blocked: " + mine.error().text());
  // Read back from the bound socket, since the mapping and the candidates must name the port
  // really in use.
  const uint16_t localPort = udp.localAddress().port();
  const Address mapped = usableMapping(world, localPort, world.limits.punchMapping);
  const std::vector<Address> offer = punch::Candidates(localPort, *mine, mapped, world.lanV4());

  const auto answered = hostEndpointsFor(world, testRequest(world, id, device_, control), mine->toString(), offer,
                                         "host did not answer the punch (offline, or its build predates hole punching)");
  if (!answered) return failed(answered.error().text());
  const std::vector<Address>& host = *answered;

  // The host's endpoints are all tried from the socket whose endpoint was advertised. An error
  // means none of them answered within the limit.
  auto path = punch::PunchMulti(udp, host, world.limits.punch);
  if (!path)
    return failed(base::format("no direct UDP path to host (%d candidate(s) tried) — likely a symmetric NAT on one side (%s)",
                               host.size(), path.error().text()));
  // The private test changes only the wording; either kind of address passes. With 3 endpoints
  // offered and 2 received, the text ends in "advertised 3 candidate(s), host offered 2".
  return {true, base::format("direct UDP path via %s · advertised %d candidate(s), host offered %d",
                             path->isPrivate() ? "LAN (same network)" : "internet hole-punch", offer.size(),
                             host.size())};
}

// The roles are turned round: this side only opens a port and tells the host about it, and the
// host sends first. The check therefore waits on its own UDP socket for the host's packet and not
// on the relay for a list of endpoints.
std::pair<bool, std::string> App::testReversePath(const std::string& id) {
  const connTestServices& world = connTest_;
  bool control = false;
  {
    std::lock_guard lock(mu);
    control = control_;
  }
  const Address reflector = world.reflector();
  if (!reflector.valid()) return failed("cannot resolve the relay's UDP reflector address");
  auto socket = UdpSocket::bind(Address::any(Family::IPv4));
  if (!socket) return failed("cannot open a local UDP socket: " + socket.error().text());
  UdpSocket& udp = **socket;
  const uint16_t localPort = udp.localAddress().port();
  // No limit is given here, so the wait is as long as the mapping service itself takes.
  const Address mapped = usableMapping(world, localPort, std::nullopt);
  auto mine = punch::Reflexive(udp, reflector, world.limits.punchReflector);
  // Without a reflector reply this is an invalid address and the check goes on, because a mapping
  // or a LAN address may still be enough for the host to reach.
  const Address reflexive = mine ? *mine : Address();
  const std::vector<Address> offer = punch::Candidates(localPort, reflexive, mapped, world.lanV4());
  if (offer.empty()) return failed("could not open a reachable UDP port (no UPnP on the router and no reflexive reply)");

  relay::PunchRequest request = testRequest(world, id, device_, control);
  request.kind = relay::PunchRequest::Kind::ReverseDial;
  // The offer is known not to be empty, so front() is valid. The first candidate doubles as the
  // single endpoint in `ep`.
  request.ep = offer.front().toString();
  request.eps = texts(offer);
  sentRequest sent = sendToRelay(world, request);
  if (!sent.conn) return failed(sent.error);
  // Nothing is read from the relay; its connection stays open until this check ends.
  struct closeAtEnd {
    // Refers to the connection that `sent` owns. `sent` is declared earlier and so destroyed
    // later, which keeps the reference valid in the destructor.
    ws::Conn& conn;
    ~closeAtEnd() { (void)conn.Close(); }
  } relayOpen{*sent.conn};

  // Names the likeliest way in for the row's text. A mapping takes precedence over a reflexive
  // port, and the text is empty when only LAN addresses were offered.
  const std::string wayIn = mapped.valid() ? "UPnP-mapped port"
                            : mine        ? "reflexive port (public IP / full-cone only)"
                                          : "";
  // Two waits tell two failures apart: nothing arrived at all, or a packet arrived but the
  // exchange with its sender did not complete.
  auto peer = punch::AwaitPeer(udp, world.limits.dialBack);
  if (!peer) return failed(base::format("the host never dialed back (via %s) — our port is not reachable from the host", wayIn));
  auto path = punch::PunchAnswered(udp, *peer, world.limits.punch);
  if (!path) return failed(base::format("host dialed back but the path did not confirm (%s)", path.error().text()));
  return {true, base::format("the host dialed back and a direct UDP path opened (via %s)", wayIn)};
}

// Opens many sockets, learns the public endpoint of each, and offers those together with predicted
// ones, so that any socket meeting any host endpoint is enough. This is meant for a NAT that gives
// a new port to each destination.
std::pair<bool, std::string> App::testBirthdayPath(const std::string& id) {
  const connTestServices& world = connTest_;
  bool control = false;
  {
    std::lock_guard lock(mu);
    control = control_;
  }
  const Address reflector = world.reflector();
  if (!reflector.valid()) return failed("cannot resolve the relay's UDP reflector address");
  std::vector<std::shared_ptr<UdpSocket>> sockets;
  // Closes the sockets on every return below. It holds a reference to the vector, so sockets added
  // after this point are closed too.
  struct closeAll {
    std::vector<std::shared_ptr<UdpSocket>>& sockets;
    ~closeAll() {
      for (auto& socket : sockets) (void)socket->close();
    }
  } closer{sockets};
  std::vector<Address> learned;
  // A failed bind ends the loop but not the check, which goes on with the sockets opened so far.
  // The reflector limit applies to each socket in turn, so silence costs up to kBirthdaySockets
  // times that limit.
  for (size_t i = 0; i < kBirthdaySockets; ++i) {
    auto socket = UdpSocket::bind(Address::any(Family::IPv4));
    if (!socket) break;
    sockets.push_back(std::move(*socket));
    // A socket whose query got no reply stays in `sockets` and still takes part in the punch; it
    // merely adds nothing to the offer.
    if (auto seen = punch::Reflexive(*sockets.back(), reflector, world.limits.birthdayReflector)) learned.push_back(*seen);
  }
  if (learned.empty()) return failed("no reflexive replies — outbound UDP blocked");
  std::vector<Address> offer = learned;
  // Predictions go behind the learned endpoints, so the first entry of the offer is still the
  // learned one sent as `ep`.
  for (const Address& next : punch::SeqPredict(learned, kBirthdayPredicted)) offer.push_back(next);

  relay::PunchRequest request = testRequest(world, id, device_, control);
  request.variant = relay::PunchRequest::Variant::Wide;
  const auto answered =
      hostEndpointsFor(world, std::move(request), learned.front().toString(), offer, "host did not answer the wide punch (old build?)");
  if (!answered) return failed(answered.error().text());
  const std::vector<Address>& host = *answered;

  auto pair = punch::PunchBirthday(sockets, host, world.limits.birthdayPunch);
  if (!pair)
    return failed(base::format("birthday punch missed (%d sockets × %d candidates) — random-port symmetric NAT, only "
                               "the relay works",
                               sockets.size(), host.size()));
  (void)pair->socket->close();
  return {true, "birthday punch OPENED a path — a sequential-port symmetric NAT was beaten"};
}

// Needs no reflector and no port mapping: a global IPv6 address is offered directly with the
// socket's own port. Both ends must have one, hence the early return before anything is opened.
std::pair<bool, std::string> App::testIPv6PunchPath(const std::string& id) {
  const connTestServices& world = connTest_;
  const std::vector<std::string> own = world.globalIPv6s();
  if (own.empty()) return failed("this machine has no global IPv6");
  bool control = false;
  {
    std::lock_guard lock(mu);
    control = control_;
  }
  // An IPv6-only socket, so an IPv4 path cannot open here and be counted as an IPv6 success.
  auto socket = UdpSocket::bind(Address::any(Family::IPv6), {.dualStack = false});
  if (!socket) return failed("cannot open a udp6 socket: " + socket.error().text());
  UdpSocket& udp = **socket;
  const uint16_t localPort = udp.localAddress().port();
  std::vector<Address> offer;
  // Each address gets the port of the one socket, which is bound to the any-address and so
  // receives on all of them. Text that does not parse is left out.
  for (const std::string& text : own)
    if (auto address = Address::parseIp(text, localPort)) offer.push_back(*address);
  if (offer.empty()) return failed("no global IPv6 candidates");

  relay::PunchRequest request = testRequest(world, id, device_, control);
  request.variant = relay::PunchRequest::Variant::IPv6;
  const auto answered = hostEndpointsFor(world, std::move(request), offer.front().toString(), offer,
                                         "host advertised no IPv6 (its network has none, or an older build)");
  if (!answered) return failed(answered.error().text());
  const std::vector<Address>& host = *answered;

  // The same punch as the forward check, only with IPv6 endpoints on both sides.
  auto path = punch::PunchMulti(udp, host, world.limits.punch);
  if (!path)
    return failed(base::format("both have IPv6 but the punch didn't open (%d host candidates) — a strict IPv6 firewall "
                               "on one side (%s)",
                               host.size(), path.error().text()));
  return {true, "IPv6 hole-punch OPENED a NAT-free direct path"};
}

}  // namespace viewerapp
