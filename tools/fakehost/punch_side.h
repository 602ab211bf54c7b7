// fakehost::PunchSide: the host's UDP side, for viewers that punch a path to it through the
// relay. It answers the punches the relay passes on (fakerelay::HostAgent's onPunch) the way a
// host program does:
//
//   "punch", "v6"   one socket on the host's address runs punch::PunchMulti toward the viewer's
//                   endpoints; the host's offer is that socket
//   "rdial"         the same: the host punches first, toward the endpoints of "rdial"
//   "wide"          a BirthdayPeer with N sockets and a chosen nonce; the offer is every socket
//
// The host's run is the punch the viewer runs: it answers every SYN with an ACK and stops
// sending SYNs once it has had both, so a viewer that waits for more SYNs than that fails here
// as it would against the host program. Given a reflector, the host offers each socket's
// reflexive address (what the viewer can reach across routers) before its own address.
// Endpoints the send guard refuses (neither loopback nor alsoAllowed) are never punched.
//
// Once the punch completes the socket becomes a punched session and the fake host serves it
// like any session, so the viewer's upgrade exchange ('U') finds the live session it replaces.
// Modes: a silent punch (nothing answered or sent; "rdial" still works), no "rdial", a broken
// key exchange on every punched link.
//
//   fakehost::PunchSide punches(*host, {});
//   agentOptions.onPunch = [&](const auto& ask) { return punches.onPunch(ask); };
//
// Threads: onPunch runs on the agent's reading task and returns at once; each punch then runs
// on a task of its own (punching, then serving the session), all stopped and joined by stop().
// mutex_ guards the record of asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/task.h"
#include "fakehost/fake_host.h"
#include "fakerelay/host_agent.h"

namespace fakehost {

struct PunchOptions {
  base::net::Address bindV4 = base::net::Address::parseIp("127.0.0.3").value();
  base::net::Address bindV6 = base::net::Address::loopback(base::net::Family::IPv6);
  bool answerPunch = true;     // false: the host's punch stays silent
  bool answerReverse = true;   // false: "rdial" is ignored
  size_t wideSockets = 4;
  uint64_t wideNonce = 1;
  bool failKeyExchange = false;  // every punched link breaks the exchange (answers 'x')
  // How long the host punches before it gives a punch up.
  base::Duration punchLimit = std::chrono::seconds(10);
  std::vector<base::net::Address> alsoAllowed;  // targets beyond loopback (namespace ends)
  // The relay's reflector: when valid, each offered socket's reflexive address leads the offer.
  base::net::Address reflector;
  base::Duration reflexiveLimit = std::chrono::seconds(3);
};

class PunchSide {
 public:
  PunchSide(FakeHost& host, PunchOptions options) : host_(host), options_(std::move(options)) {}
  ~PunchSide() { stop(); }
  PunchSide(const PunchSide&) = delete;
  PunchSide& operator=(const PunchSide&) = delete;

  // The host's offer for a "punch" (none for "rdial", or when it cannot punch).
  std::optional<fakerelay::PunchOffer> onPunch(const fakerelay::PunchAsk& ask);
  // Ends every punch and punched session and waits for them. Idempotent.
  void stop();
  std::vector<fakerelay::PunchAsk> asks() const;

 private:
  std::optional<fakerelay::PunchOffer> single(const fakerelay::PunchAsk& ask, std::vector<base::net::Address> viewer);
  std::optional<fakerelay::PunchOffer> silent(const base::net::Address& bind);
  // The endpoints offered for one socket: its reflexive address (given a reflector), then its own.
  std::vector<std::string> offerOf(base::net::UdpSocket& socket);
  std::optional<fakerelay::PunchOffer> wide(const fakerelay::PunchAsk& ask, std::vector<base::net::Address> viewer);
  void serve(std::shared_ptr<base::net::UdpSocket> socket, const base::net::Address& viewer,
             const fakerelay::PunchAsk& ask, std::stop_token stop);

  FakeHost& host_;
  const PunchOptions options_;
  mutable std::mutex mutex_;
  std::vector<fakerelay::PunchAsk> asks_;  // guarded by mutex_
  base::TaskGroup tasks_;
};

}  // namespace fakehost
