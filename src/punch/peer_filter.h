// PeerFilter: which datagrams on a punched socket belong to the peer, and when the peer's router
// has moved it to a new public port (a NAT rebinding).
//
// Only the peer's IP counts (an IPv4-mapped form is its IPv4 address). Of those, only datagrams
// the reliable stream would take reach it (first byte 1 or 2 with at least 5 bytes, or 3): late
// punch packets ("QVRPUNCH ACK") and other junk change nothing. A datagram from another port of
// the peer's IP is adopted as the new port only once the current port has been quiet for the
// rebind threshold: twice the longest gap seen between the current port's datagrams, at least
// 2 s and at most 12 s. Until then such datagrams are dropped and counted. So a stray packet
// never steals a busy link, and an idle link (8 s keepalives) moves only after 12 s of silence.
//
// Threads: none; the session's reader owns it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/net/address.h"

namespace punch {

inline constexpr auto kRebindFloor = std::chrono::seconds(2);
inline constexpr auto kRebindCeiling = std::chrono::seconds(12);

class PeerFilter {
 public:
  enum class Verdict {
    Deliver,      // from the current port
    Adopted,      // from a new port that is now the current one; deliver it too
    OtherPort,    // from another port of the peer's IP, too soon: dropped and counted
    Foreign,      // another IP: dropped
    Invalid,      // not a reliable-stream datagram: dropped
  };
  struct Outcome {
    Verdict verdict = Verdict::Foreign;
    std::string logLine;  // Adopted: the quiet-log line
  };

  PeerFilter(const base::net::Address& peer, base::SteadyTime start);

  Outcome admit(const base::net::Address& from, std::span<const uint8_t> datagram, base::SteadyTime now);

  // The address every outgoing datagram goes to.
  const base::net::Address& peer() const { return peer_; }
  uint16_t currentPort() const { return peer_.port(); }
  base::Duration longestGap() const { return longestGap_; }
  base::Duration threshold() const;
  uint64_t ignored() const { return ignored_; }

 private:
  base::net::Address peer_;  // the peer IP (unmapped) and the current port
  base::SteadyTime lastGood_;
  base::Duration longestGap_{};
  uint64_t ignored_ = 0;
};

}  // namespace punch
