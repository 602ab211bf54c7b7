// TunPath: two network namespaces of this process joined by TUN devices, whose IP packets a
// user-space forwarder moves through the impairment model. Both rudp and TCP then cross the very
// same bad path (netem is not there on the test kernels).
//
//   side 1: namespace with "zvn0" 10.77.0.1 (peer 10.77.0.2)  ─┐
//                                                              ├─ forwarder: model per direction
//   side 2: namespace with "zvn0" 10.77.0.2 (peer 10.77.0.1)  ─┘
//
// make() must run while the process has one thread (it may have to enter a user namespace);
// the calling thread ends up in side 2's namespace. Sockets belong to the namespace in which they
// are made: inSide(n, fn) runs fn with the calling thread in side n's namespace.
//
// Threads: the forwarder has one task per direction; impair() swaps the models between runs,
// under mutex_.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.h"
#include "lossyudp/impairment.h"

namespace benchrudp {

inline constexpr const char* kSide1Ip = "10.77.0.1";
inline constexpr const char* kSide2Ip = "10.77.0.2";

class TunPath {
 public:
  // The reason is the error's text when namespaces or TUN are refused.
  static base::Result<std::unique_ptr<TunPath>> make();
  ~TunPath();

  // New models for both directions (same seeds give the same impairments for any traffic).
  void impair(const lossyudp::ImpairmentConfig& oneToTwo, const lossyudp::ImpairmentConfig& twoToOne);
  // Runs fn in side 1's or side 2's namespace, then goes back to side 2's.
  base::Status inSide(int side, const std::function<void()>& fn);

 private:
  TunPath() = default;
  void forward(int from);

  int tun_[2] = {-1, -1};
  int ns_[2] = {-1, -1};
  std::mutex mutex_;
  std::unique_ptr<lossyudp::ImpairmentModel> models_[2];
  std::atomic<bool> stop_{false};
  std::thread forwarders_[2];
};

}  // namespace benchrudp
