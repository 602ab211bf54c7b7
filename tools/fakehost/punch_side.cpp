#include "fakehost/punch_side.h"

#include "base/net/deadline.h"
#include "punch/candidates.h"
#include "punch/session.h"
#include "punchpeer/birthday_peer.h"
#include "punchpeer/punch_peer.h"

namespace fakehost {

std::vector<fakerelay::PunchAsk> PunchSide::asks() const {
  std::lock_guard lock(mutex_);
  return asks_;
}

void PunchSide::stop() {
  tasks_.requestStop();
  tasks_.join();
}

std::optional<fakerelay::PunchOffer> PunchSide::onPunch(const fakerelay::PunchAsk& ask) {
  {
    std::lock_guard lock(mutex_);
    asks_.push_back(ask);
  }
  auto viewer = punch::ParseEps(ask.eps, ask.ep);
  if (viewer.empty()) return std::nullopt;
  if (ask.reverse && !options_.answerReverse) return std::nullopt;
  if (ask.variant == "wide") return wide(ask, std::move(viewer));
  return single(ask, std::move(viewer));
}

std::optional<fakerelay::PunchOffer> PunchSide::single(const fakerelay::PunchAsk& ask,
                                                       std::vector<base::net::Address> viewer) {
  punchpeer::PeerOptions peerOptions;
  peerOptions.bind = ask.variant == "v6" ? options_.bindV6 : options_.bindV4;
  peerOptions.alsoAllowed = options_.alsoAllowed;
  // A silent host answers nothing; a reverse dial is the host's own, so it always answers.
  const bool punches = ask.reverse || options_.answerPunch;
  peerOptions.answerSyns = punches;
  auto started = punchpeer::PunchPeer::start(std::move(peerOptions));
  if (!started) return std::nullopt;
  std::shared_ptr<punchpeer::PunchPeer> peer = std::move(*started);
  const std::string own = peer->address().toString();
  if (punches) peer->sprayFirst(viewer);
  auto spawned = tasks_.spawn("fakehost-punch", [this, peer, ask, punches](std::stop_token stop) {
    std::stop_callback onStop(stop, [peer] { peer->stop(); });
    if (!punches) {
      (void)peer->awaitOther(options_.punchLimit);  // holds the socket, answers nothing
      peer->stop();
      return;
    }
    const auto from = peer->awaitOther(options_.punchLimit);
    auto socket = from ? peer->release() : nullptr;
    peer->stop();
    if (socket) serve(std::move(socket), *from, ask, stop);
  });
  if (!spawned) return std::nullopt;
  return fakerelay::PunchOffer{own, {own}};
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
  for (const auto& address : peer->addresses()) offer.eps.push_back(address.toString());
  offer.ep = offer.eps.front();
  punchpeer::BirthdayScript script;
  script.candidates = std::move(viewer);
  script.nonce = options_.wideNonce;
  script.timeout = options_.punchLimit;
  auto spawned = tasks_.spawn("fakehost-wide", [this, peer, script, ask](std::stop_token stop) {
    const punchpeer::BirthdayOutcome outcome = peer->run(script);
    if (outcome.reason == "none" || stop.stop_requested()) return;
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
  Script script = host_.currentScript();
  if (options_.failKeyExchange) script.handshake = HandshakeFault::WrongKind;
  Query query{{"device", ask.device}, {"e2e", "1"}, {"role", ask.control ? "control" : "view"}};
  host_.servePunched(std::move(*conn), std::move(query), "punch " + (ask.reverse ? std::string("rdial") : ask.variant),
                     script, stop);
}

}  // namespace fakehost
