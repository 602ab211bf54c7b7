// The four punched paths and what they share: the signalling through the relay ("punch" or
// "rdial" and the host's "punch-ans"), the offer of this side's endpoints, and the punched
// session that becomes the link.
#include "viewerapp/session/p2p_dial.h"

#include <chrono>
#include <stop_token>

#include "base/net/deadline.h"
#include "portmap/portmap.h"
#include "punch/birthday.h"
#include "punch/candidates.h"
#include "punch/punch.h"
#include "punch/reflexive.h"
#include "punch/session.h"
#include "relay/relay.h"
#include "vtransport/rudp_transport.h"

namespace viewerapp {

namespace {

using Socket = std::shared_ptr<base::net::UdpSocket>;
using Endpoints = std::vector<base::net::Address>;

// A relay client given in the options is used before the process-wide one. The reference is not
// owned, so that client must outlive the dial.
relay::Client& relayOf(const p2pDialOptions& options) {
  return options.relay != nullptr ? *options.relay : relay::processClient();
}

lanaddr::InterfaceList interfacesOf(const p2pDialOptions& options) {
  return options.interfaces ? options.interfaces : lanaddr::systemInterfaces();
}

// An address function in the options takes precedence, then the first built-in endpoint. With
// neither, the result is an invalid address, on which the three IPv4 dials give up before opening
// a socket.
base::net::Address reflectorOf(const p2pDialOptions& options) {
  if (options.reflector) return options.reflector();
  const auto endpoints = relay::builtinEndpoints();
  return endpoints.empty() ? base::net::Address{} : relay::ReflectorAddr(endpoints.front());
}

// Whether the session this dial is for has ended: nothing more is sent for it.
bool stopped(const p2pDialOptions& options) { return options.punch.stop.stop_requested(); }

// The port in the option is replaced by 0, so the system picks a free one. The many-socket punch
// depends on this, as it binds the same address again and again.
Socket bindSocket(const base::net::Address& address) {
  auto bound = base::net::UdpSocket::bind(address.withPort(0));
  if (!bound) return nullptr;
  return Socket(std::move(*bound));
}

std::vector<std::string> texts(const Endpoints& endpoints) {
  std::vector<std::string> out;
  out.reserve(endpoints.size());
  for (const auto& endpoint : endpoints) out.push_back(endpoint.toString());
  return out;
}

// The mapped endpoint worth offering: a mapping that succeeded, with a port, at an address the
// peer can reach. Invalid otherwise.
base::net::Address offeredMapping(const base::Result<p2pMapping>& mapping, const p2pPortMap& portMap) {
  // The range test has to come before the cast to 16 bits: a port of 70000 would otherwise turn
  // into 4464 and be offered as if it were real.
  if (!mapping || mapping->externalPort <= 0 || mapping->externalPort > 65535) return {};
  // Without a routability test the mapping is not offered. A router that itself sits behind
  // another NAT reports an external address the host could not reach.
  if (!portMap.globallyRoutable || !portMap.globallyRoutable(mapping->external)) return {};
  return mapping->external.withPort(static_cast<uint16_t>(mapping->externalPort));
}

// A signalling connection that has sent its request.
struct Signalling {
  std::unique_ptr<ws::Conn> conn;
  void close() {
    // Safe to repeat: the pointer is reset after the close, so a second call does nothing.
    if (conn) (void)conn->Close();
    conn.reset();
  }
};

// Adds the fields that identify the target and this device; callers set only the endpoints and the
// kind or variant. A failed dial and a failed write both give nullopt, with no connection left
// open.
std::optional<Signalling> sendRequest(const p2pTarget& target, const p2pDialOptions& options,
                                      relay::PunchRequest request) {
  relay::Client& relayClient = relayOf(options);
  auto dialled = relayClient.Dial(relay::Sends::Account);
  if (!dialled) return std::nullopt;
  request.target = target.id;
  request.token = relayClient.Token(target.id, target.control ? relay::TokenRole::Control : relay::TokenRole::View);
  // Looked up for the URL that was really dialled, so it has to come after the dial.
  request.account = relayClient.AccountFor(dialled->url);
  request.device = target.device;
  request.control = target.control;
  Signalling signalling{std::move(dialled->conn)};
  if (!signalling.conn->WriteMessage(ws::kText, relay::encode(request))) {
    signalling.close();
    return std::nullopt;
  }
  return signalling;
}

// The host's endpoints from "punch-ans"; none when the relay says "host-offline" or "error",
// when the limit passes, the dial is stopped or the connection fails. Other messages are skipped.
Endpoints awaitAnswer(Signalling& signalling, const p2pDialOptions& options) {
  ws::Conn& conn = *signalling.conn;
  // Measured on the punch options' clock and set once, so skipped messages do not lengthen the
  // wait.
  conn.SetReadDeadline(base::net::deadlineAfter(options.limits.punchAnswer, punch::clockOf(options.punch)));
  // After the deadline above, so that a stop (also one asked for already) has the last word.
  const std::stop_callback wake(options.punch.stop,
                                [&conn] { conn.SetReadDeadline(std::chrono::steady_clock::now()); });
  // The stop callback lives until this function returns, and its destructor waits for a call in
  // progress. The callback therefore cannot touch the connection after the caller has closed it.
  for (;;) {
    auto message = conn.ReadMessage();
    // The deadline, a stop and a broken connection all show up as a failed read and are treated
    // alike.
    if (!message) return {};
    const auto reply = relay::decodeReply(*message);
    if (!reply) continue;
    if (reply->type == relay::kReplyHostOffline || reply->type == relay::kReplyError) return {};
    if (reply->type != relay::kReplyPunchAnswer) continue;
    const auto answer = relay::decodePunchAnswer(*reply);
    if (!answer) continue;
    return punch::ParseEps(answer->eps, answer->ep);
  }
}

// The punched session on `socket` toward `peer`, as a link of the given kind.
std::shared_ptr<client> sessionLink(Socket socket, const base::net::Address& peer, const p2pTarget& target,
                                    std::string kind, bool reverse) {
  // Takes over the socket: it is closed here if the session cannot be made, and is otherwise used
  // by the session inside the returned link. Callers must not close it after this call.
  punch::SessionOptions session;
  session.clock = target.link.clock;
  session.quiet = target.link.quiet;
  auto conn = punch::NewSession(socket, peer, std::move(session));
  if (!conn) {
    (void)socket->close();
    return nullptr;
  }
  // Only this copy gets the path kind and direction, so the target can serve another attempt
  // unchanged.
  clientOptions link = target.link;
  link.pathKind = std::move(kind);
  link.reverse = reverse;
  return client::make(std::make_shared<vtransport::RUDP>(std::move(*conn)), std::move(link));
}

// The offer of one IPv4 socket: its public address, a mapping and the LAN addresses at its port.
Endpoints offerOf(base::net::UdpSocket& socket, const base::net::Address& reflexive, const base::Result<p2pMapping>& mapping,
                  const p2pDialOptions& options) {
  const auto lan = lanaddr::LANv4(interfacesOf(options));
  // Both the public address and the mapping may be invalid or failed; the LAN addresses can still
  // fill the offer.
  return punch::Candidates(socket.localAddress().port(), reflexive, offeredMapping(mapping, options.portMap), lan);
}

// `limited` chooses between the two mapper functions, not just a time limit. One that is not set
// gives an error, which offerOf treats as "no mapping", so the dial goes on without it.
base::Result<p2pMapping> mapWithin(const p2pDialOptions& options, int port, bool limited) {
  const p2pPortMap& portMap = options.portMap;
  if (limited) {
    if (!portMap.mapTimeout) return base::fail("port mapping: no mapper");
    return portMap.mapTimeout(port, kMappingLease, options.limits.mapping);
  }
  if (!portMap.map) return base::fail("port mapping: no mapper");
  return portMap.map(port, kMappingLease);
}

// The request through the relay, the host's endpoints from its answer, and the punch from
// `socket` toward them: the peer that answered, or nothing with the socket closed. The signalling
// connection is closed once the answer is in.
std::optional<base::net::Address> punchThroughRelay(const Socket& socket, relay::PunchRequest request,
                                                    const p2pTarget& target, const p2pDialOptions& options) {
  // Checked just before the request goes out, since the queries that prepared the offer may have
  // taken long enough for the session to end.
  if (stopped(options)) {
    (void)socket->close();
    return std::nullopt;
  }
  auto signalling = sendRequest(target, options, std::move(request));
  if (!signalling) {
    (void)socket->close();
    return std::nullopt;
  }
  const Endpoints host = awaitAnswer(*signalling, options);
  signalling->close();
  // No answer, a refusal and an answer without usable endpoints meet here; there is nothing to
  // punch toward.
  if (host.empty()) {
    (void)socket->close();
    return std::nullopt;
  }
  // Uses the socket whose endpoints were offered. On success it stays open, and the caller passes
  // it on to sessionLink.
  auto peer = punch::PunchMulti(*socket, host, options.limits.punch, options.punch);
  if (!peer) {
    (void)socket->close();
    return std::nullopt;
  }
  return *peer;
}

}  // namespace

// [SECTION] Kinds and helpers

std::string punchKind(const base::net::Address& peer, std::string_view base) {
  // The base name, with " (LAN)" added when the peer is private or link-local; the IPv6 kind is
  // returned unchanged.
  std::string kind(base);
  if (base == kPathIPv6Punch) return kind;
  // An IPv4 address written in IPv6 form is turned back first, so the range tests see the real
  // IPv4 address.
  const base::net::Address ip = peer.unmapped();
  if (ip.isPrivate() || ip.isLinkLocal()) kind += " (LAN)";
  return kind;
}

void closeUDPs(const std::vector<std::shared_ptr<base::net::UdpSocket>>& sockets) {
  for (const auto& socket : sockets) {
    // Null entries are allowed and skipped.
    if (socket) (void)socket->close();
  }
}

// Fits the router's mapping functions to the seam the dials use, so a test can put its own
// functions there. The lambdas capture by value because they outlive this function.
p2pPortMap routerPortMap() {
  const auto mapping = [](const base::Result<portmap::Result>& mapped) -> base::Result<p2pMapping> {
    if (!mapped) return base::fail(mapped.error());
    return p2pMapping{mapped->ExternalIP, mapped->ExternalPort};
  };
  const auto seconds = [](base::Duration lease) {
    // Whole seconds, cut and not rounded: 90.5 s becomes 90, and a lease under one second becomes
    // 0.
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(lease).count());
  };
  p2pPortMap seam;
  seam.map = [=](int localPort, base::Duration lease) {
    return mapping(portmap::Map(portmap::kUDP, localPort, seconds(lease)));
  };
  seam.mapTimeout = [=](int localPort, base::Duration lease, base::Duration limit) {
    return mapping(portmap::MapTimeout(portmap::kUDP, localPort, seconds(lease), limit));
  };
  seam.globallyRoutable = [](const base::net::Address& address) { return portmap::GloballyRoutable(address); };
  return seam;
}

bool ownGlobalIPv6(const p2pDialOptions& options) { return !lanaddr::GlobalIPv6s(interfacesOf(options)).empty(); }

// Picks the path to try first from the kind that worked last time. An unknown or empty text gives
// the default choice.
stickyChoice stickyChoiceFor(std::string_view remembered, bool ownIPv6) {
  if (remembered == kPathReverse) return {stickyPath::Reverse, "reverse-dialing (last known path)…"};
  // A remembered IPv6 path is passed over when this machine has no global IPv6 now, for instance
  // on another network.
  if (remembered == kPathIPv6Punch && ownIPv6) return {stickyPath::IPv6, "IPv6-punching (last known path)…"};
  // The second text is the form punchKind gives a punch that ended on a private address; both lead
  // to the same attempt.
  if (remembered == kPathHolePunch || remembered == "hole-punch (LAN)")
    return {stickyPath::Punch, "hole-punching (last known path)…"};
  if (remembered == kPathBirthday) return {stickyPath::Birthday, "birthday-punching (last known path)…"};
  return {};
}

// [SECTION] The forward punch

std::shared_ptr<client> tryPunch(const p2pTarget& target, const p2pDialOptions& options) {
  const base::net::Address reflector = reflectorOf(options);
  if (!reflector.valid()) return nullptr;
  Socket socket = bindSocket(options.bindV4);
  if (!socket) return nullptr;
  // Asked before the router is, so a network without outbound UDP fails here and does not also
  // cost the mapping wait.
  auto reflexive = punch::Reflexive(*socket, reflector, options.limits.reflexive, options.punch);
  if (!reflexive) {
    (void)socket->close();
    return nullptr;
  }
  // Bounded by the mapping limit, as the mapping is only an extra candidate here; its failure is
  // not checked.
  const auto mapping = mapWithin(options, socket->localAddress().port(), /*limited=*/true);
  const Endpoints offer = offerOf(*socket, *reflexive, mapping, options);

  relay::PunchRequest request;
  request.ep = reflexive->toString();
  request.eps = texts(offer);
  const auto peer = punchThroughRelay(socket, std::move(request), target, options);
  // The socket is already closed in this case: punchThroughRelay closes it on each of its
  // failures.
  if (!peer) return nullptr;
  return sessionLink(socket, *peer, target, punchKind(*peer, kPathHolePunch), false);
}

// [SECTION] The reverse dial

std::shared_ptr<client> tryReverseDial(const p2pTarget& target, const p2pDialOptions& options) {
  // The host is asked to send first, so this side offers its endpoints and then listens on the
  // same socket. No "punch-ans" is awaited, which is why this path does not go through
  // punchThroughRelay.
  const base::net::Address reflector = reflectorOf(options);
  if (!reflector.valid()) return nullptr;
  Socket socket = bindSocket(options.bindV4);
  if (!socket) return nullptr;
  // Unlike the forward punch this uses the mapper without a limit, so the step lasts as long as
  // the mapper takes.
  const auto mapping = mapWithin(options, socket->localAddress().port(), /*limited=*/false);
  // Without a public address the offer still holds the mapping and the LAN addresses.
  auto reflexive = punch::Reflexive(*socket, reflector, options.limits.reflexive, options.punch);
  const Endpoints offer = offerOf(*socket, reflexive ? *reflexive : base::net::Address{}, mapping, options);
  // An empty offer must stop here, because front() is taken below. A stop is also checked, as the
  // two queries above may have been slow.
  if (offer.empty() || stopped(options)) {
    (void)socket->close();
    return nullptr;
  }

  relay::PunchRequest request;
  request.kind = relay::PunchRequest::Kind::ReverseDial;
  request.ep = offer.front().toString();
  request.eps = texts(offer);
  // Open until this function returns: the host may need the relay's side of it meanwhile.
  auto signalling = sendRequest(target, options, std::move(request));
  if (!signalling) {
    (void)socket->close();
    return nullptr;
  }
  // One way out for the failures after the request was sent, where both the socket and the
  // signalling connection are open.
  const auto fail = [&]() -> std::shared_ptr<client> {
    (void)socket->close();
    signalling->close();
    return nullptr;
  };
  // Yields the address the host's packet came from, which need not be one the host knows about
  // itself. The exchange below is held with that address only.
  auto first = punch::AwaitPeer(*socket, options.limits.hostFirstPunch, options.punch);
  if (!first) return fail();
  auto peer = punch::PunchAnswered(*socket, *first, options.limits.punch, options.punch);
  if (!peer) return fail();
  // The link is built before the signalling closes. It may be null, in which case sessionLink has
  // closed the socket.
  auto link = sessionLink(socket, *peer, target, punchKind(*peer, kPathReverse), true);
  signalling->close();
  return link;
}

// [SECTION] The IPv6 punch

std::shared_ptr<client> tryPunchIPv6(const p2pTarget& target, const p2pDialOptions& options) {
  // A global IPv6 address needs no reflector: the machine's own addresses with the socket's port
  // are the offer. The list is read first, so a machine without one opens no socket.
  const auto own = lanaddr::GlobalIPv6s(interfacesOf(options));
  if (own.empty()) return nullptr;
  Socket socket = bindSocket(options.bindV6);
  if (!socket) return nullptr;
  Endpoints offer;
  for (const std::string& text : own) {
    // Every address shares the one socket's port; text that does not parse is dropped, which can
    // leave the offer empty.
    if (auto address = base::net::Address::parseIp(text, socket->localAddress().port())) offer.push_back(*address);
  }
  if (offer.empty()) {
    (void)socket->close();
    return nullptr;
  }

  relay::PunchRequest request;
  request.variant = relay::PunchRequest::Variant::IPv6;
  request.ep = offer.front().toString();
  request.eps = texts(offer);
  const auto peer = punchThroughRelay(socket, std::move(request), target, options);
  if (!peer) return nullptr;
  // The fixed kind is given directly, as punchKind would return it unchanged.
  return sessionLink(socket, *peer, target, std::string(kPathIPv6Punch), false);
}

// [SECTION] The many-socket punch

std::shared_ptr<client> tryPunchBirthday(const p2pTarget& target, const p2pDialOptions& options) {
  // Opens many sockets to raise the odds that one of their public ports meets one of the host's.
  // From here until the winner is known, each early return must close the whole list.
  const base::net::Address reflector = reflectorOf(options);
  if (!reflector.valid()) return nullptr;
  std::vector<Socket> sockets;
  Endpoints publicAddresses;
  // The stop is tested on every round, since each round may wait for a full reflector limit. A
  // failed bind only ends the loop, and the sockets already open are used.
  for (size_t i = 0; i < kBirthdaySockets && !stopped(options); ++i) {
    Socket socket = bindSocket(options.bindV4);
    if (!socket) break;
    // Added before the query, so a socket without a reply is still closed later and still takes
    // part in the punch.
    sockets.push_back(socket);
    if (auto seen = punch::Reflexive(*socket, reflector, options.limits.birthdayReflexive, options.punch))
      publicAddresses.push_back(*seen);
  }
  if (publicAddresses.empty() || stopped(options)) {
    closeUDPs(sockets);
    return nullptr;
  }
  // Order matters: learned addresses come first, so `ep` and the first entry of `eps` are the same
  // endpoint, followed by predictions and LAN addresses.
  Endpoints offer = publicAddresses;
  for (const auto& predicted : punch::SeqPredict(publicAddresses, kBirthdayPredictions)) offer.push_back(predicted);
  for (const std::string& lan : lanaddr::LANv4(interfacesOf(options))) {
    // LAN addresses carry the first socket's port only: with sockets on 40001 and 40002, each LAN
    // entry says 40001. front() is valid because a learned address implies at least one socket.
    if (auto address = base::net::Address::parseIp(lan, sockets.front()->localAddress().port()))
      offer.push_back(*address);
  }

  relay::PunchRequest request;
  request.variant = relay::PunchRequest::Variant::Wide;
  request.ep = publicAddresses.front().toString();
  request.eps = texts(offer);
  auto signalling = sendRequest(target, options, std::move(request));
  if (!signalling) {
    closeUDPs(sockets);
    return nullptr;
  }
  const Endpoints host = awaitAnswer(*signalling, options);
  signalling->close();
  if (host.empty()) {
    closeUDPs(sockets);
    return nullptr;
  }
  auto pair = punch::PunchBirthday(sockets, host, options.limits.birthdayPunch, options.punch);
  if (!pair) {
    closeUDPs(sockets);
    return nullptr;
  }
  // The winner is found by pointer, and only the others are closed. Closing it too would cut the
  // path that was just opened.
  for (const auto& socket : sockets) {
    if (socket != pair->socket) (void)socket->close();
  }
  return sessionLink(pair->socket, pair->peer, target, punchKind(pair->peer, kPathBirthday), false);
}

}  // namespace viewerapp
