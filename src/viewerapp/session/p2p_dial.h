// The peer-to-peer paths to a host named by its device ID: four ways to open a UDP path that the
// relay brokers, each carried by the reliable stream of a punched session (punch::NewSession)
// behind the RUDP transport. Like the WebSocket dials (dial.h) each returns a link that is not
// keyed yet, with its path kind, or null; none reports why it failed.
//
//   tryPunch          one IPv4 socket: reflexive address, a router mapping, the offer through
//                     "punch", the host's endpoints from "punch-ans", PunchMulti   "hole-punch"
//   tryReverseDial    the same offer through "rdial"; the host punches first: AwaitPeer, then
//                     PunchAnswered toward it (the relay WebSocket stays open)     "reverse"
//   tryPunchIPv6      the own global IPv6 addresses through "punch" with "v6"      "IPv6-punch"
//   tryPunchBirthday  up to 24 sockets, their public addresses and 64 predicted ports through
//                     "punch" with "wide", PunchBirthday over all of them          "birthday-punch"
//
// punchKind adds " (LAN)" for a private or link-local peer (never to "IPv6-punch").
//
// options.punch.stop ends a dial early (null): the session it was for is over. It is looked at
// between the steps, and a probe, a wait for the relay's answer or a punch that waits ends at once.
//
// Each function runs on the caller's task and owns what it opens: the signalling WebSocket is
// closed before it returns, a socket that does not become a session is closed, and the returned
// link owns its transport, which owns the socket. Functions keep no state between calls and share
// nothing but the relay client's endpoint state, so several may run at once.
//
// The router mapping goes through a seam (p2pPortMap), the router mapper by default, so tests can
// put a fake router in its place.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"
#include "lanaddr/lanaddr.h"
#include "punch/packets.h"
#include "relay/client.h"
#include "viewerapp/session/link_client.h"

namespace viewerapp {

// [SECTION] Path kinds made here
inline constexpr std::string_view kPathHolePunch = "hole-punch";
inline constexpr std::string_view kPathReverse = "reverse";
inline constexpr std::string_view kPathIPv6Punch = "IPv6-punch";
inline constexpr std::string_view kPathBirthday = "birthday-punch";

// `base` with " (LAN)" when the peer is a private (10/8, 172.16/12, 192.168/16, fc00::/7) or
// link-local unicast address; "IPv6-punch" never changes.
std::string punchKind(const base::net::Address& peer, std::string_view base);

// Closes every socket of the list (a null entry is skipped).
void closeUDPs(const std::vector<std::shared_ptr<base::net::UdpSocket>>& sockets);

// [SECTION] Limits
struct p2pLimits {
  base::Duration punchAnswer = std::chrono::seconds(12);        // "punch-ans" after "punch"
  base::Duration reflexive = std::chrono::seconds(5);           // one socket's public address
  base::Duration birthdayReflexive = std::chrono::seconds(3);   // per socket of the birthday punch
  base::Duration mapping = std::chrono::milliseconds(1500);     // the mapping before a forward punch
  base::Duration punch = std::chrono::seconds(8);               // toward the host's endpoints
  base::Duration birthdayPunch = std::chrono::seconds(10);
  base::Duration hostFirstPunch = std::chrono::seconds(10);     // the host's first SYN after "rdial"
};
// A router mapping asks for this lease; it is never renewed.
inline constexpr auto kMappingLease = std::chrono::seconds(120);
// The birthday punch opens at most this many sockets and predicts this many further ports.
inline constexpr size_t kBirthdaySockets = 24;
inline constexpr int kBirthdayPredictions = 64;

// [SECTION] The router mapping seam
// What a successful mapping reports: the router's external address (invalid when it could not
// be learnt) and the external port forwarded to the local port.
struct p2pMapping {
  base::net::Address external;
  int externalPort = 0;
};

struct p2pPortMap {
  // A UDP mapping of the local port for the lease, without a limit of its own (portmap::Map).
  std::function<base::Result<p2pMapping>(int localPort, base::Duration lease)> map;
  // The same, waited for at most `limit`; the mapping may go on in the background
  // (portmap::MapTimeout).
  std::function<base::Result<p2pMapping>(int localPort, base::Duration lease, base::Duration limit)> mapTimeout;
  // Whether an external address may be offered to a peer (portmap::GloballyRoutable).
  std::function<bool(const base::net::Address&)> globallyRoutable;
};

// The seam bound to the process's router mapper (portmap).
p2pPortMap routerPortMap();

// [SECTION] Dialling
struct p2pDialOptions {
  relay::Client* relay = nullptr;  // relay::processClient() when null
  // The reflector of the plain built-in relay endpoint; relay::ReflectorAddr of its first
  // endpoint when empty. An invalid address makes the paths that need it give up.
  std::function<base::net::Address()> reflector;
  // This machine's interfaces (LANv4, GlobalIPv6s); the system's when empty.
  lanaddr::InterfaceList interfaces;
  p2pPortMap portMap = routerPortMap();
  p2pLimits limits;
  // The punch operations' intervals, clock and stop; the relay answer's limit runs on that
  // clock too, and its wait ends on that stop.
  punch::Options punch;
  // Where each path binds its sockets (tests bind loopback); any IPv4 / IPv6 address when unset.
  base::net::Address bindV4 = base::net::Address::any(base::net::Family::IPv4);
  base::net::Address bindV6 = base::net::Address::any(base::net::Family::IPv6);
};

// Who is dialled and how the link is made.
struct p2pTarget {
  std::string id;      // the normalised device ID
  std::string device;  // this viewer's device id
  bool control = false;
  clientOptions link;  // given to the link; its path kind and reverse flag are the path's
};

std::shared_ptr<client> tryPunch(const p2pTarget& target, const p2pDialOptions& options);
std::shared_ptr<client> tryReverseDial(const p2pTarget& target, const p2pDialOptions& options);
std::shared_ptr<client> tryPunchIPv6(const p2pTarget& target, const p2pDialOptions& options);
std::shared_ptr<client> tryPunchBirthday(const p2pTarget& target, const p2pDialOptions& options);

// Whether this machine has a global IPv6 address (the IPv6 punch and the IPv6 direct candidates).
bool ownGlobalIPv6(const p2pDialOptions& options);

// [SECTION] The remembered-path dial
// The status text and path of a remembered kind; none for a kind that is not retried.
enum class stickyPath { None, Reverse, IPv6, Punch, Birthday };
struct stickyChoice {
  stickyPath path = stickyPath::None;
  std::string status;
};
// "reverse", "IPv6-punch" (only with an own global IPv6 address), "hole-punch" or "hole-punch
// (LAN)", "birthday-punch"; anything else ("LAN", "reverse (LAN)", "") is none.
stickyChoice stickyChoiceFor(std::string_view remembered, bool ownIPv6);

}  // namespace viewerapp
