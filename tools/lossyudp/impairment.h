// The impairment model: what a bad network does to datagrams, seeded so a run repeats exactly.
// It loses (independently, and in bursts of consecutive datagrams or time windows), reorders
// (a chosen datagram is held until `reorderDepth` later ones have overtaken it), duplicates and
// delays (a base delay plus uniform jitter). It moves no bytes itself: three front ends put it on
// a path (datagram_pipe.h in process on a virtual clock, proxy.h as a loopback UDP proxy, and the
// benchmark's TUN forwarder).
//
//   ImpairmentModel model({.loss = 0.05, .duplicate = 0.02, .reorderDepth = 3, .jitter = 20ms, .seed = 7});
//   model.admit(datagram, now);
//   for (auto& out : model.due(now)) forward(out);
//   auto wake = model.nextDue();            // when the next one leaves
//
// Threads: none of its own; the owner serialises calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace lossyudp {

using Bytes = std::vector<uint8_t>;

// The two ends of a path; a direction is named by the side it leaves.
enum class Side { A = 0, B = 1 };

struct ImpairmentConfig {
  double loss = 0;                 // chance that one datagram is lost
  double burstStart = 0;           // chance that a datagram starts a burst of losses
  int burstLength = 0;             // datagrams lost in a row once a burst starts (itself included)
  int reorderDepth = 0;            // later datagrams that overtake a held one
  double reorder = 0;              // chance that a datagram is held back (when reorderDepth > 0)
  double duplicate = 0;            // chance that a datagram arrives twice
  base::Duration delay{};          // one-way base delay
  base::Duration jitter{};         // extra delay, uniform in [0, jitter]
  uint64_t seed = 1;
  // Time windows, from the model's first datagram, in which everything is lost (a link outage).
  std::vector<std::pair<base::Duration, base::Duration>> outages;
};

struct ImpairmentStats {
  uint64_t admitted = 0;
  uint64_t lost = 0;
  uint64_t duplicated = 0;
  uint64_t reordered = 0;
  uint64_t delivered = 0;
};

class ImpairmentModel {
 public:
  explicit ImpairmentModel(ImpairmentConfig config);

  void admit(Bytes datagram, base::SteadyTime now);
  // The datagrams whose time has come, in the order they leave.
  std::vector<Bytes> due(base::SteadyTime now);
  std::optional<base::SteadyTime> nextDue() const;
  bool empty() const { return scheduled_.empty() && held_.empty(); }
  const ImpairmentStats& stats() const { return stats_; }
  const ImpairmentConfig& config() const { return config_; }

 private:
  // A held datagram also leaves after this long, so a quiet path does not keep it for ever.
  static constexpr std::chrono::milliseconds kHoldLimit{100};

  struct Held {
    Bytes datagram;
    int overtakers = 0;
    base::SteadyTime heldSince;
  };
  double uniform();
  bool lose(base::SteadyTime now);
  base::SteadyTime arrival(base::SteadyTime now);
  void schedule(Bytes datagram, base::SteadyTime at);

  ImpairmentConfig config_;
  uint64_t state_;
  std::optional<base::SteadyTime> firstSeen_;
  int burstLeft_ = 0;
  uint64_t order_ = 0;
  std::map<std::pair<base::SteadyTime, uint64_t>, Bytes> scheduled_;
  std::deque<Held> held_;
  ImpairmentStats stats_;
};

}  // namespace lossyudp
