// Punch, PunchMulti, AwaitPeer: opening a UDP path through two routers by sending to each
// other's endpoints at once. Each side sprays "QVRPUNCH SYN" every 100 ms and answers every SYN
// it accepts with one "QVRPUNCH ACK"; a run completes once it has both received an ACK (its
// SYNs get through) and a SYN (the peer's get through), in either order and from any port of
// the peer's IP. The completing packet's source is the path; 4 more ACKs go there so that the
// peer completes too.
//
//   auto path = punch::PunchMulti(*socket, punch::ParseEps(eps, ep), 8s);
//   auto conn = punch::NewSession(std::move(socket), path.value());
//
// The reverse dial waits for the host's first SYN (AwaitPeer answers it with one ACK), then
// punches toward that source with PunchAnswered, since one ACK alone does not complete the
// host's run. The SYN AwaitPeer answered counts for that run: a host whose own run completes
// on our first SYN stops sending SYNs, so waiting for another one would wait in vain whenever
// the round trip is shorter than the host's SYN period.
//
// options.stop ends a run or AwaitPeer at once, also while it waits in a read: "punch: stopped"
// or "await peer: stopped" (kErrCanceled).
//
// Threads: per run the calling task reads and answers; a sender task sends the SYNs. They share
// the learned source under its mutex. The socket stays the caller's; its read deadline is set
// while the run reads and cleared before it returns, whatever the outcome.
#pragma once

#include <span>

#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"
#include "punch/packets.h"

namespace punch {

// Punches toward one endpoint; the result is the source of the completing packet.
// Fails with "punch to <peer> timed out".
base::Result<base::net::Address> Punch(base::net::UdpSocket& socket, const base::net::Address& peer,
                                       base::Duration timeout, const Options& options = {});

// The same toward a list: "punch: no peer candidates" for none, Punch for one, else SYNs to
// every candidate and "punch to <n> candidates timed out".
base::Result<base::net::Address> PunchMulti(base::net::UdpSocket& socket, std::span<const base::net::Address> candidates,
                                            base::Duration timeout, const Options& options = {});

// Punch toward a peer whose SYN AwaitPeer has already answered: the run counts that SYN and
// completes on the peer's first ACK.
base::Result<base::net::Address> PunchAnswered(base::net::UdpSocket& socket, const base::net::Address& peer,
                                               base::Duration timeout, const Options& options = {});

// Waits for the first SYN from anyone, answers it with one ACK and returns its source.
// Fails with "no peer probe within <timeout>".
base::Result<base::net::Address> AwaitPeer(base::net::UdpSocket& socket, base::Duration timeout,
                                           const Options& options = {});

}  // namespace punch
