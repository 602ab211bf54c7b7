// bdayDecision: how the tasks of one birthday punch, and the two ends, agree on one pair.
//
// The first socket of ours that completes a SYN/ACK exchange proposes its pair (socket and
// source). Both ends then announce "QVRPUNCH WIN" + their nonce along their own pair; the
// higher nonce wins. A side that sees a higher nonce (or has no pair yet) adopts the pair the
// WIN came in on and answers with WINACKs; a side whose WIN is acknowledged confirms its own.
// Without either within the announcing window an own proposal is kept ("unacknowledged").
//
//   | state     | have | mine | final | entered by                                         |
//   | searching | no   | no   | no    | start                                              |
//   | proposed  | yes  | yes  | no    | propose from searching; sets raced                 |
//   | adopted   | yes  | no   | yes   | adopt: "peer" or "peer-outranked-ours"; raced+settled |
//   | confirmed | yes  | yes  | yes   | confirm with the own nonce: "self"; settled        |
//   | kept      | yes  | yes  | yes   | stop from proposed: "unacknowledged"; settled      |
//   | failed    | no   | no   | yes   | stop from searching: "none"; settled               |
//
// Nothing leaves the last four. Threads: every task of the call; mu guards the fields up to
// reason, and is released before raced or settled is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/net/address.h"
#include "punch/latch.h"
#include "punch/packets.h"

namespace punch {

// A fresh nonce: 8 bytes of the random source, big-endian; the wall time in nanoseconds when
// the source fails.
uint64_t bdayTiebreak(const Options& options = {});

class bdayDecision {
 public:
  // Sockets are named by their index in the call's list.
  struct Pair {
    size_t sock = 0;
    base::net::Address peer;
  };
  struct Outcome {
    size_t sock = 0;
    base::net::Address peer;
    std::string reason;
    bool have = false;
  };

  bdayDecision(uint64_t own, base::Clock& clock) : nonce(own), raced(clock), settled(clock) {}

  bool propose(size_t socket, const base::net::Address& source);
  bool adopt(size_t socket, const base::net::Address& source, uint64_t r);
  void confirm(uint64_t n);
  void stop();
  // The pair to announce while an own proposal waits for agreement.
  std::optional<Pair> announcing() const;
  Outcome result() const;
  void stopRace() { raced.set(); }
  void release() { settled.set(); }

  // searching, proposed, adopted, confirmed, kept or failed (for logs and tests).
  std::string_view state() const;

 private:
  mutable std::mutex mu;
  const uint64_t nonce;
  size_t sock = 0;
  base::net::Address peer;
  uint64_t rank = 0;
  bool have = false;
  bool mine = false;
  bool final = false;
  std::string reason;

 public:
  Latch raced;    // set once, when the first pair is chosen
  Latch settled;  // set once, when the decision is final
};

}  // namespace punch
