// BirthdayPeer: the far end of a many-socket punch, written apart from punch::PunchBirthday so
// that the two check each other. N sockets on one IP spray SYNs at the candidates every 80 ms;
// the first socket that completes a SYN/ACK exchange proposes its pair and announces ACK + WIN
// (its nonce) along it every 50 ms for 700 ms; a WIN with a higher nonce (or any WIN before a
// pair) is adopted and answered with 4 WINACKs; a WINACK with its own nonce confirms.
// Test knobs: the nonce, WINACKs never sent, the first WIN late.
//
//   auto peer = BirthdayPeer::open({.sockets = 4});
//   auto outcome = std::async([&] { return peer->run({.candidates = mine, .nonce = 7}); });
//
// Threads: run() uses one reader per socket, a sprayer and an announcer, all ended when it
// returns. mutex_ guards the decision; the counters are atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/net/udp.h"
#include "base/result.h"
#include "fakereflector/send_guard.h"

namespace punchpeer {

struct BirthdayPeerOptions {
  base::net::Address bind = base::net::Address::parseIp("127.0.0.3").value();
  size_t sockets = 4;
  std::vector<base::net::Address> alsoAllowed;
};

struct BirthdayScript {
  std::vector<base::net::Address> candidates;
  uint64_t nonce = 1;
  bool dropWinAck = false;                            // adopt a WIN but never answer it
  base::Duration winDelay{};                          // the first WIN goes this much late
  base::Duration timeout = std::chrono::seconds(10);  // no pair by then: "none"
  base::Duration linger = std::chrono::milliseconds(300);  // keeps counting after the decision
};

struct BirthdayOutcome {
  std::string reason;  // "peer", "peer-outranked-ours", "self", "unacknowledged" or "none"
  size_t socket = 0;
  base::net::Address peer;
  uint64_t winsSent = 0;
  uint64_t winsReceived = 0;
  uint64_t winAcksSent = 0;
  uint64_t winAcksReceived = 0;  // carrying the own nonce
  std::vector<base::net::Address> winSources;  // where every WIN that came in came from
  base::Duration proposedAfter{};  // from the start of run(), when it proposed its own pair
  base::Duration decidedAfter{};   // from the start of run(), when the decision became final
};

class BirthdayPeer {
  struct Private {};

 public:
  static base::Result<std::unique_ptr<BirthdayPeer>> open(BirthdayPeerOptions options);
  BirthdayPeer(Private, BirthdayPeerOptions options, std::vector<std::shared_ptr<base::net::UdpSocket>> sockets);

  std::vector<base::net::Address> addresses() const;
  // One of the sockets (the outcome's, to run a session on once run() has returned).
  std::shared_ptr<base::net::UdpSocket> socket(size_t index) const { return sockets_.at(index); }
  // Runs one exchange; returns once every task of it has ended. Call it once.
  BirthdayOutcome run(const BirthdayScript& script);

 private:
  void read(size_t index, const BirthdayScript& script);
  void spray(const BirthdayScript& script);
  void announce(const BirthdayScript& script);
  bool accepted(const BirthdayScript& script, const base::net::Address& from) const;
  bool ended() const;

  const BirthdayPeerOptions options_;
  const fakereflector::SendGuard guard_;
  const std::vector<std::shared_ptr<base::net::UdpSocket>> sockets_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point end_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool have_ = false;   // guarded by mutex_
  bool mine_ = false;   // guarded by mutex_
  bool final_ = false;  // guarded by mutex_
  std::chrono::steady_clock::time_point finalAt_;  // guarded by mutex_
  BirthdayOutcome outcome_;                        // guarded by mutex_ (the counters are copied in at the end)
  std::atomic<uint64_t> winsSent_{0}, winsReceived_{0}, winAcksSent_{0}, winAcksReceived_{0};
};

}  // namespace punchpeer
