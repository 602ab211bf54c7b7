// lossyudp::TunForwarder: the user-space wire between two TUN devices. Each IP packet one device
// sends passes through that direction's impairment model and is written, when due, into the
// other device. This kernel has no netem, so the lab's and the benchmarks' bad links live here;
// TCP and UDP cross the very same impaired path.
//
//   auto wire = TunForwarder::start(tunA, tunB);      // takes both descriptors
//   (*wire)->impair({.loss = 0.01, .delay = 100ms, .seed = 7}, {.loss = 0.01, .delay = 100ms, .seed = 8});
//
// The wire should cost as little per packet as it can, so that what crosses it is measured and
// not the wire: each direction has its own task and its own lock, takes a burst of waiting
// packets per wake-up without polling between them, writes outside its lock, and sleeps exactly
// until the next packet is due (not in whole milliseconds).
//
// Threads: one task per direction; impair() and stats() may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "base/result.h"
#include "lossyudp/impairment.h"

namespace lossyudp {

class TunForwarder {
 public:
  // Starts forwarding between two open TUN devices (IFF_TUN | IFF_NO_PI), both ways, unimpaired.
  // The descriptors are the forwarder's from then on, also when it fails.
  static base::Result<std::unique_ptr<TunForwarder>> start(int tunA, int tunB);
  ~TunForwarder();
  TunForwarder(const TunForwarder&) = delete;
  TunForwarder& operator=(const TunForwarder&) = delete;

  // New models for both directions: from device A to device B, and back. Packets still held by
  // the old models are dropped, as a link that was replaced would drop them.
  void impair(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA);
  // The counters of the direction leaving `from`.
  ImpairmentStats stats(Side from) const;

 private:
  struct Direction {
    int in = -1;
    int out = -1;
    mutable std::mutex mutex;                // guards model
    std::unique_ptr<ImpairmentModel> model;  // guarded by mutex
    std::thread task;
  };

  TunForwarder() = default;
  void forward(Direction& direction);

  std::atomic<bool> stop_{false};
  Direction directions_[2];  // [0]: A to B, [1]: B to A
  int fds_[2] = {-1, -1};
};

}  // namespace lossyudp
