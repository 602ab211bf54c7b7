// PunchBirthday: the many-socket punch for a router that gives every destination a new public
// port. Every socket sprays SYNs at every candidate of the peer (its offered and predicted
// endpoints); the first SYN/ACK exchange completed on any socket proposes that pair, and the two
// ends agree on one pair with WIN/WINACK (birthday_decision.h).
//
//   auto pair = punch::PunchBirthday(sockets, punch::ParseEps(eps, ep), 10s);
//   // close every socket but pair->socket, then punch::NewSession(pair->socket, pair->peer)
//
// Tasks per call: one worker (reader) and one sender per socket, one announcer, one waiter and
// the caller: 24 sockets make 51. They share the decision; each worker alone owns its socket's
// handshakes. The call returns only once every task has ended. It closes no socket: on success
// every socket but the winner is left with a read deadline in the past, the winner with none.
#pragma once

#include <memory>
#include <span>

#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"
#include "punch/packets.h"

namespace punch {

struct BirthdayPair {
  std::shared_ptr<base::net::UdpSocket> socket;
  base::net::Address peer;
};

// Fails with "birthday punch: need sockets and peers" at once, with "birthday punch: no path
// from <n> sockets to <m> candidates" when no pair was found by the deadline, or with
// "birthday punch: stopped" (kErrCanceled) once options.stop is asked for, pair or not.
base::Result<BirthdayPair> PunchBirthday(std::span<const std::shared_ptr<base::net::UdpSocket>> sockets,
                                         std::span<const base::net::Address> candidates, base::Duration timeout,
                                         const Options& options = {});

}  // namespace punch
