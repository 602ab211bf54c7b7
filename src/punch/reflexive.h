// Reflexive, DetectNAT, DetectNATStable, SeqPredict: what the relay's UDP reflector says about
// this machine's router. The reflector answers a probe with the source address it saw, which is
// the socket's public address; asking two reflector ports from one socket shows whether the
// router keeps one public mapping per socket (kind 1) or makes a new one per destination (2).
//
//   auto mine = punch::Reflexive(*socket, relay::ReflectorAddr(url), 5s);   // 203.0.113.9:40001
//   auto kind = punch::DetectNATStable(reflector, 5s);                       // NatKind::SameMapping
//   auto next = punch::SeqPredict(observedPublicEndpoints, 64);
//
// Threads: no shared state. Reflexive and DetectNAT use the caller's socket and its read
// deadline, so nobody else may read from it meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"
#include "punch/packets.h"

namespace punch {

enum class NatKind {
  Unknown = 0,           // the first port answered, the second could not be asked or did not
  SameMapping = 1,       // both reflector ports saw the same public address
  DifferentMapping = 2,  // the router used another public port (or address) for the second port
  NoAnswer = 3,          // the first port did not answer in time
};

// The public address of `socket` as `reflector` sees it. Probes every 400 ms until an answer
// from exactly the reflector's address comes or `timeout` passes; an answer with the right
// prefix that does not parse ends it at once, and so does options.stop ("reflexive: stopped",
// kErrCanceled), also while it waits for an answer. The socket stays open, its read deadline
// cleared.
base::Result<base::net::Address> Reflexive(base::net::UdpSocket& socket, const base::net::Address& reflector,
                                           base::Duration timeout, const Options& options = {});

// Asks `first`, then `second` (when it is a valid address) from the same socket.
NatKind DetectNAT(base::net::UdpSocket& socket, const base::net::Address& first, const base::net::Address& second,
                  base::Duration timeout, const Options& options = {});

// Opens the fresh sockets of DetectNATStable; the default binds an IPv4 socket on any address.
using SocketOpener = std::function<base::Result<std::unique_ptr<base::net::UdpSocket>>()>;

// DetectNAT on a fresh socket against the reflector and its port + 1; a different mapping
// counts only when a second fresh socket shows it too. Never fails: no socket gives Unknown. A
// stop ends it with whatever kind the probes had shown, so a caller that stopped it keeps
// nothing of the answer.
NatKind DetectNATStable(const base::net::Address& reflector, base::Duration timeout, const Options& options = {},
                        const SocketOpener& open = {});

// Up to n public endpoints a router that hands out ports in sequence will use next: the ports
// after the highest observed one, when all observations share one IP and lie close together.
std::vector<base::net::Address> SeqPredict(std::span<const base::net::Address> observed, int n);

}  // namespace punch
