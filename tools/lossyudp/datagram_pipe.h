// DatagramPipe: two ends joined in process by one impairment model per direction, on whatever
// clock the caller reads (a ManualClock in the protocol tests). Nothing moves by itself: the
// caller sends at a time and collects what has arrived by a time, so a run is exact and repeats.
//
//   DatagramPipe pipe({.loss = 0.05, .seed = 1}, {.loss = 0.05, .seed = 2}, &recorder);
//   pipe.send(Side::A, datagram, clock.now());
//   for (auto& d : pipe.receive(Side::B, clock.now())) connB->Deliver(d);
//
// Threads: one mutex guards both models, so a pump task may send while a test collects.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "lossyudp/impairment.h"
#include "lossyudp/recorder.h"

namespace lossyudp {

class DatagramPipe {
 public:
  DatagramPipe(ImpairmentConfig aToB, ImpairmentConfig bToA, WireRecorder* recorder = nullptr);

  // Records the datagram (path 0 for A→B, 1 for B→A) and hands it to its direction's model.
  void send(Side from, std::span<const uint8_t> datagram, base::SteadyTime now);
  // What has arrived at `to` by `now`.
  std::vector<Bytes> receive(Side to, base::SteadyTime now);
  // When the next datagram arrives at either end.
  std::optional<base::SteadyTime> nextDue() const;
  ImpairmentStats stats(Side from) const;

 private:
  mutable std::mutex mutex_;
  ImpairmentModel models_[2];
  WireRecorder* recorder_;
};

}  // namespace lossyudp
