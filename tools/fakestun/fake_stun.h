// FakeStun: a STUN binding server on two IPs and two ports, as RFC 3489 describes one: a binding
// request is answered with the request's source address (MAPPED-ADDRESS and XOR-MAPPED-ADDRESS),
// sent from the primary ip:port, or from the other port, the other IP or both when its
// CHANGE-REQUEST attribute asks for that. It answers only loopback and the addresses of its
// send guard (the lab's routers); anything that is no binding request is ignored.
//
//   auto stun = FakeStun::start({.primary = ip("192.0.2.1"), .alternate = ip("192.0.2.2"), .alsoAllowed = {...}});
//
// Threads: one reader per socket; the counters are atomic.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/net/udp.h"
#include "base/result.h"
#include "base/task.h"
#include "fakereflector/send_guard.h"

namespace fakestun {

inline constexpr uint16_t kStunPort = 3478;

struct StunOptions {
  base::net::Address primary;    // IP of the first two sockets
  base::net::Address alternate;  // IP of the other two
  uint16_t port = kStunPort;     // the primary port; the other port is port + 1
  std::vector<base::net::Address> alsoAllowed;
};

// The answer to one datagram from `from`, or none when it is no binding request: the response
// bytes and which socket sends it (bit 1: the other port, bit 2: the other IP).
struct Answer {
  std::vector<uint8_t> bytes;
  int changes = 0;
};
std::optional<Answer> answerTo(std::span<const uint8_t> request, const base::net::Address& from);

class FakeStun {
  struct Private {};

 public:
  static base::Result<std::unique_ptr<FakeStun>> start(StunOptions options);
  FakeStun(Private, StunOptions options, std::array<std::shared_ptr<base::net::UdpSocket>, 4> sockets);
  ~FakeStun();

  base::net::Address address() const { return sockets_[0]->localAddress(); }
  uint64_t answered() const { return answered_.load(); }
  void stop();

 private:
  void serve(size_t index);

  const StunOptions options_;
  const fakereflector::SendGuard guard_;
  // Index = the changes an answer asks for: 0 primary, 1 other port, 2 other IP, 3 both.
  std::array<std::shared_ptr<base::net::UdpSocket>, 4> sockets_;
  std::atomic<uint64_t> answered_{0};
  base::TaskGroup tasks_;
};

}  // namespace fakestun
