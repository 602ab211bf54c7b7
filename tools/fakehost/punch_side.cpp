/*
 * Answers punch requests with the endpoints of freshly opened sockets and carries on each punch in
 * a background task. A request is recorded, its viewer endpoints are parsed, and it goes to the
 * many-socket punch or the single-socket one, which may instead hold a silent socket. Whichever
 * punch finds a path hands its socket and the viewer's address to one shared last step, which
 * builds a session on them and lets the fake host serve it. Stopping requests a stop of all tasks
 * and then joins them.
 */
#include "fakehost/punch_side.h"

#include "base/net/deadline.h"
#include "fakereflector/send_guard.h"
#include "punch/candidates.h"
#include "punch/punch.h"
#include "punch/reflexive.h"
#include "punch/session.h"
#include "punchpeer/birthday_peer.h"
#include "punchpeer/punch_peer.h"

namespace fakehost {

std::vector<fakerelay::PunchAsk> PunchSide::asks() const {
  std::lock_guard lock(mutex_);
  return asks_;
}

void PunchSide::stop() {
  // The request has to come before the join, which would otherwise wait for punches and sessions
  // to end by themselves.
  tasks_.requestStop();
  tasks_.join();
}

std::optional<fakerelay::PunchOffer> PunchSide::onPunch(const fakerelay::PunchAsk& ask) {
  {
    // Recorded before any check, so asks() also shows requests that get no offer. The lock is
    // dropped before the socket work, so readers of the record don't wait for it.
    std::lock_guard lock(mutex_);
    asks_.push_back(ask);
  }
  auto viewer = punch::ParseEps(ask.eps, ask.ep);
  if (viewer.empty()) return std::nullopt;
  if (ask.reverse && !options_.answerReverse) return std::nullopt;
  if (ask.variant == "wide") return wide(ask, std::move(viewer));
  return single(ask, std::move(viewer));
}

// The result is never empty, and callers rely on that when they take its first element as the main
// endpoint. The reflector is asked through the offered socket itself because a router's mapping
// belongs to the local port that sent the packet.
std::vector<std::string> PunchSide::offerOf(base::net::UdpSocket& socket) {
  std::vector<std::string> offer;
  if (options_.reflector.valid()) {
    auto reflexive = punch::Reflexive(socket, options_.reflector, options_.reflexiveLimit, {.quiet = [](std::string_view) {}});
    if (reflexive) offer.push_back(reflexive->toString());
  }
  const std::string own = socket.localAddress().toString();
  // Without address translation both addresses are equal, and the endpoint is then listed once.
  if (offer.empty() || offer.front() != own) offer.push_back(own);
  return offer;
}

// A host whose punch stays silent: it holds a socket and answers nothing for the punch's time.
std::optional<fakerelay::PunchOffer> PunchSide::silent(const base::net::Address& bind) {
  punchpeer::PeerOptions peerOptions;
  peerOptions.bind = bind;
  peerOptions.alsoAllowed = options_.alsoAllowed;
  peerOptions.answerSyns = false;
  auto started = punchpeer::PunchPeer::start(std::move(peerOptions));
  if (!started) return std::nullopt;
  std::shared_ptr<punchpeer::PunchPeer> peer = std::move(*started);
  const std::string own = peer->address().toString();
  auto spawned = tasks_.spawn("fakehost-silent", [this, peer](std::stop_token stop) {
    // Stops the peer as soon as a stop is requested, even if that happened before this line, so
    // that the wait below need not last the whole punchLimit.
    std::stop_callback onStop(stop, [peer] { peer->stop(); });
    (void)peer->awaitOther(options_.punchLimit);
    peer->stop();
  });
  if (!spawned) return std::nullopt;
  return fakerelay::PunchOffer{own, {own}};
}

std::optional<fakerelay::PunchOffer> PunchSide::single(const fakerelay::PunchAsk& ask,
                                                       std::vector<base::net::Address> viewer) {
  // Only "v6" selects the IPv6 address; any other variant that gets here, a reverse dial included,
  // binds to bindV4.
  const base::net::Address bind = ask.variant == "v6" ? options_.bindV6 : options_.bindV4;
  // A reverse dial is the host's own punch, so even a silent host makes it.
  if (!ask.reverse && !options_.answerPunch) return silent(bind);
  const fakereflector::SendGuard guard(options_.alsoAllowed);
  // Refused endpoints are dropped one by one: with one allowed and one refused, the punch goes
  // ahead toward the first. Only an empty remainder ends it without an offer.
  std::erase_if(viewer, [&](const base::net::Address& endpoint) { return !guard.allows(endpoint); });
  if (viewer.empty()) return std::nullopt;
  auto bound = base::net::UdpSocket::bind(bind.withPort(0));
  if (!bound) return std::nullopt;
  std::shared_ptr<base::net::UdpSocket> socket = std::move(*bound);
  fakerelay::PunchOffer offer;
  // Done before the task starts, since the reflector's answer and the punch packets arrive on the
  // same socket.
  offer.eps = offerOf(*socket);
  offer.ep = offer.eps.front();
  // The task outlives this call, so it shares ownership of the socket and holds copies of viewer
  // and ask.
  auto spawned = tasks_.spawn("fakehost-punch", [this, socket, viewer, ask](std::stop_token stop) {
    // Closing the socket is how a stop reaches the punch. The callback stays registered during
    // serve, so a later stop closes the socket under the session too.
    std::stop_callback onStop(stop, [socket] { (void)socket->close(); });
    auto peer = punch::PunchMulti(*socket, viewer, options_.punchLimit, {.quiet = [](std::string_view) {}});
    // A punch can succeed just as a stop arrives; the second test keeps a session from starting
    // then.
    if (!peer || stop.stop_requested()) {
      (void)socket->close();
      return;
    }
    serve(socket, *peer, ask, stop);
  });
  if (!spawned) return std::nullopt;
  return offer;
}

std::optional<fakerelay::PunchOffer> PunchSide::wide(const fakerelay::PunchAsk& ask,
                                                     std::vector<base::net::Address> viewer) {
  punchpeer::BirthdayPeerOptions peerOptions;
  peerOptions.bind = options_.bindV4;
  peerOptions.sockets = options_.wideSockets;
  peerOptions.alsoAllowed = options_.alsoAllowed;
  auto opened = punchpeer::BirthdayPeer::open(std::move(peerOptions));
  if (!opened) return std::nullopt;
  std::shared_ptr<punchpeer::BirthdayPeer> peer = std::move(*opened);
  fakerelay::PunchOffer offer;
  // Endpoints stay grouped by socket: with four sockets and a reflector that answers with
  // translated addresses, eps holds eight, reflexive then own for each. At least one socket is
  // needed for front() below.
  for (size_t i = 0; i < peer->addresses().size(); ++i) {
    for (auto& endpoint : offerOf(*peer->socket(i))) offer.eps.push_back(std::move(endpoint));
  }
  offer.ep = offer.eps.front();
  punchpeer::BirthdayScript script;
  script.candidates = std::move(viewer);
  script.nonce = options_.wideNonce;
  script.timeout = options_.punchLimit;
  auto spawned = tasks_.spawn("fakehost-wide", [this, peer, script, ask](std::stop_token stop) {
    const punchpeer::BirthdayOutcome outcome = peer->run(script);
    if (outcome.reason == "none" || stop.stop_requested()) return;
    // outcome.socket is the index of the socket that found the path; only that one becomes a
    // session.
    serve(peer->socket(outcome.socket), outcome.peer, ask, stop);
  });
  if (!spawned) return std::nullopt;
  return offer;
}

void PunchSide::serve(std::shared_ptr<base::net::UdpSocket> socket, const base::net::Address& viewer,
                      const fakerelay::PunchAsk& ask, std::stop_token stop) {
  socket->setReadDeadline(base::net::kNoDeadline);  // a punch end may leave one behind
  punch::SessionOptions session;
  session.quiet = [](std::string_view) {};
  auto conn = punch::NewSession(std::move(socket), viewer, std::move(session));
  if (!conn) return;
  // A copy for this link, so forcing WrongKind leaves the host's own script as it was. It is read
  // after the punch completes, not when the request came in.
  Script script = host_.currentScript();
  if (options_.failKeyExchange) script.handshake = HandshakeFault::WrongKind;
  Query query{{"device", ask.device}, {"e2e", "1"}, {"role", ask.control ? "control" : "view"}};
  // The label names the kind of punch: "punch rdial" for a reverse dial, otherwise the variant, as
  // in "punch wide".
  host_.servePunched(std::move(*conn), std::move(query), "punch " + (ask.reverse ? std::string("rdial") : ask.variant),
                     script, stop);
}

}  // namespace fakehost
