// How the stream benchmarks measure a message path, whatever carries it (the reliable UDP stream
// of two punched sessions, or TCP with 4-byte length framing): goodput of 64 KiB messages sent as
// fast as the path takes them, and the 99th percentile of one-way latency of 1 KiB messages sent
// 100 times a second (both ends in this process, so one clock stamps both).
//
//   benchstream::Pair pair = ...;                // send at end 1, receive at end 2, close both
//   double bytesPerSecond = benchstream::goodput(pair, 10s);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/net/tcp.h"
#include "rudp/conn.h"

namespace benchstream {

using Clock = std::chrono::steady_clock;

inline constexpr size_t kGoodputMessage = 64 * 1024;
inline constexpr size_t kLatencyMessage = 1024;
inline constexpr auto kLatencyPeriod = std::chrono::milliseconds(10);  // 100 messages a second

// One message path between two ends, whatever carries it.
struct Pair {
  std::function<bool(std::span<const uint8_t>)> send;            // end 1 to end 2
  std::function<std::optional<std::vector<uint8_t>>()> receive;  // at end 2
  std::function<void()> close;
};

// The reliable stream from connection a to connection b.
Pair overStream(std::shared_ptr<rudp::Conn> a, std::shared_ptr<rudp::Conn> b);
// TCP (the caller sets TCP_NODELAY as it wants), messages framed by a 4-byte big-endian length.
Pair overTcp(std::shared_ptr<base::net::TcpConn> sender, std::shared_ptr<base::net::TcpConn> receiver);

double seconds(Clock::duration d);
// Bytes per second that arrive at end 2 while end 1 sends 64 KiB messages for `span`; the
// arrival times of the messages when asked. Closes the pair.
double goodput(Pair pair, base::Duration span, std::vector<Clock::time_point>* arrivals = nullptr);
// The 99th percentile of one-way latency, in seconds (-1 when nothing arrived). Closes the pair.
double latencyP99(Pair pair, base::Duration span);

std::string mbps(double bytesPerSecond);
std::string ms(double secondsValue);

}  // namespace benchstream
