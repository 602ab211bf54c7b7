// Helpers of the punch tests: loopback sockets on the three test addresses, bounded waits, a
// quiet-log sink and the check that an operation left no read deadline behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/net/deadline.h"
#include "base/net/udp.h"
#include "support/eventually.h"

namespace punch::testing {

using namespace std::chrono_literals;

inline constexpr const char* kThisSide = "127.0.0.2";
inline constexpr const char* kPeerSide = "127.0.0.3";
inline constexpr const char* kReflectorSide = "127.0.0.4";
inline constexpr auto kPatience = std::chrono::seconds(10);  // real-time bound on waits of milliseconds

inline std::shared_ptr<base::net::UdpSocket> bindOn(const char* ip, uint16_t port = 0) {
  return std::shared_ptr<base::net::UdpSocket>(
      base::net::UdpSocket::bind(base::net::Address::parseIp(ip, port).value()).value());
}

inline bool eventually(const std::function<bool()>& predicate, std::chrono::steady_clock::duration limit = kPatience) {
  return testsupport::eventually(predicate, limit, 1ms);
}

struct QuietLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};

struct Received {
  std::string bytes;
  base::net::Address from;
};

// The next datagram at `socket` within `limit`, if any.
inline std::optional<Received> receive(base::net::UdpSocket& socket, std::chrono::milliseconds limit = 2000ms) {
  std::vector<uint8_t> buffer(2048);
  socket.setReadDeadline(base::net::deadlineAfter(limit));
  auto got = socket.recvFrom(buffer);
  socket.setReadDeadline(base::net::kNoDeadline);
  if (!got) return std::nullopt;
  return Received{std::string(reinterpret_cast<const char*>(buffer.data()), got->size), got->from};
}

// Every datagram that arrives within `limit`.
inline std::vector<Received> receiveAll(base::net::UdpSocket& socket, std::chrono::milliseconds limit) {
  std::vector<Received> all;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < until; ++i) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    auto one = receive(socket, std::max(left, 1ms));
    if (one) all.push_back(*one);
  }
  return all;
}

// An operation on a virtual clock leaves a read deadline only a few real milliseconds away (and
// the birthday punch one of at most 80 ms), so reads that still wait after 100 ms and then take
// our datagram show that none was left behind. Datagrams the peer still sends are read past.
inline void expectNoReadDeadline(base::net::UdpSocket& socket) {
  auto poker = bindOn(kPeerSide);
  auto reader = std::async(std::launch::async, [&socket, from = poker->localAddress()] {
    std::vector<uint8_t> buffer(64);
    for (int i = 0; i < 10000; ++i) {
      auto got = socket.recvFrom(buffer);
      if (!got) return false;
      if (got->from == from) return true;
    }
    return false;
  });
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout) << "a read deadline was left on the socket";
  ASSERT_TRUE(poker->sendTo(std::string_view("poke"), socket.localAddress()));
  if (reader.wait_for(kPatience) != std::future_status::ready) {
    (void)socket.close();
    FAIL() << "the read never ended";
  }
  EXPECT_TRUE(reader.get());
}

// A read on `socket` ends at once with a time-out: its deadline lies in the past.
inline void expectReadDeadlinePassed(base::net::UdpSocket& socket) {
  std::vector<uint8_t> buffer(64);
  const auto start = std::chrono::steady_clock::now();
  auto got = socket.recvFrom(buffer);
  EXPECT_FALSE(got);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace punch::testing
