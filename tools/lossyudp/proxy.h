// LossyProxy: a UDP proxy on loopback that passes datagrams between two sides through the
// impairment model, in real time (or on a ScaledClock). The test kernels have no netem; this
// stands in for a bad network between two UDP endpoints.
//
//   LossyProxy::start({.a = {.bind = Address::parse("127.0.0.3:0")}, // side A faces the client
//                      .b = {.bind = ..., .peer = server},            // side B faces the server
//                      .aToB = {.loss = 0.05, .seed = 1}, .bToA = {.loss = 0.05, .seed = 2}});
//
// What arrives on side A's socket goes, impaired, out of side B's socket to B's peer, and the
// other way round. A side without a fixed peer learns it from the first datagram it receives and
// follows the latest sender after that (a client that moves port is followed).
//
// Threads: one reader per side, one sender that releases due datagrams. mutex_ guards the two
// models and the learned peers; no lock is held while a socket sends or waits.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/net/udp.h"
#include "base/result.h"
#include "base/task.h"
#include "lossyudp/impairment.h"
#include "lossyudp/recorder.h"

namespace lossyudp {

struct ProxySide {
  base::net::Address bind;
  std::optional<base::net::Address> peer;  // learned from the first datagram when absent
};

struct ProxyOptions {
  ProxySide a;
  ProxySide b;
  ImpairmentConfig aToB;
  ImpairmentConfig bToA;
  WireRecorder* recorder = nullptr;  // path 0: A→B as received, 1: B→A
  base::Clock* clock = nullptr;      // default: the system clock
};

class LossyProxy {
  struct Private {};

 public:
  static base::Result<std::unique_ptr<LossyProxy>> start(ProxyOptions options);
  LossyProxy(Private, ProxyOptions options, std::unique_ptr<base::net::UdpSocket> a,
             std::unique_ptr<base::net::UdpSocket> b);
  ~LossyProxy();

  const base::net::Address& addressA() const { return sockets_[0]->localAddress(); }
  const base::net::Address& addressB() const { return sockets_[1]->localAddress(); }
  ImpairmentStats stats(Side from) const;
  void stop();

 private:
  void read(int side);
  void release();

  base::Clock& clock_;
  WireRecorder* recorder_;
  std::shared_ptr<base::net::UdpSocket> sockets_[2];
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  ImpairmentModel models_[2];                   // index: the side the datagram came in on
  std::optional<base::net::Address> peers_[2];  // where each side's socket sends
  const bool peerFixed_[2];
  uint64_t admissions_ = 0;                     // wakes the sender for a datagram due sooner
  bool stopping_ = false;
  base::TaskGroup tasks_;
};

}  // namespace lossyudp
