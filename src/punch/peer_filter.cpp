/*
 * Tracks the peer's current port from the datagrams that arrive. A datagram must pass the IP
 * check, then the stream format check, before it can change any state.
 */
#include "punch/peer_filter.h"

#include <algorithm>

#include "base/format.h"
#include "rudp/wire.h"

namespace punch {

PeerFilter::PeerFilter(const base::net::Address& peer, base::SteadyTime start) : peer_(peer.unmapped()), lastGood_(start) {}

base::Duration PeerFilter::threshold() const {
  // Longest gaps of 0.5 s, 3 s and 8 s give thresholds of 2 s, 6 s and 12 s.
  return std::clamp<base::Duration>(2 * longestGap_, kRebindFloor, kRebindCeiling);
}

PeerFilter::Outcome PeerFilter::admit(const base::net::Address& from, std::span<const uint8_t> datagram,
                                      base::SteadyTime now) {
  const base::net::Address source = from.unmapped();
  if (!source.sameIp(peer_)) return {Verdict::Foreign, {}};
  if (!rudp::isValidDatagram(datagram)) return {Verdict::Invalid, {}};
  if (source.port() == peer_.port()) {
    longestGap_ = std::max(longestGap_, now - lastGood_);
    lastGood_ = now;
    return {Verdict::Deliver, {}};
  }
  const base::Duration quiet = now - lastGood_;
  if (quiet < threshold()) {
    ++ignored_;
    return {Verdict::OtherPort, {}};
  }
  // Rounds to tenths of a second: 2340 ms is logged as 2300 ms.
  const auto rounded = std::chrono::round<std::chrono::milliseconds>(quiet / 100) * 100;
  Outcome outcome{Verdict::Adopted,
                  base::format("punch: peer NAT rebind adopted %d→%d after %s quiet (%d packets from other ports ignored)",
                               peer_.port(), source.port(), base::formatDuration(rounded), ignored_)};
  // Done after the log line is built, which needs the old port and count. longestGap_ is left
  // alone, so the silence before a move does not raise the threshold.
  peer_ = peer_.withPort(source.port());
  ignored_ = 0;
  lastGood_ = now;
  return outcome;
}

}  // namespace punch
