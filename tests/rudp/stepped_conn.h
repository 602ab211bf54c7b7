// A connection whose pump the test steps by hand on a ManualClock, with every datagram it sends
// kept with its time: the protocol's behaviour then reads as exact tables of bytes and instants.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "rudp/conn.h"

namespace rudp_test {

using namespace std::chrono_literals;
using rudp::Bytes;

// "01 00000000 ff" -> bytes; spaces are only for the reader.
inline Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string toHex(const Bytes& bytes, size_t limit = 64) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

inline Bytes data(uint32_t seq, const Bytes& payload) { return rudp::makeData(seq, payload); }
inline Bytes ack(uint32_t next, std::vector<uint32_t> held = {}) { return rudp::makeAck(next, held); }
// A stream frame: length and bytes.
inline Bytes frame(const Bytes& message) {
  Bytes out;
  rudp::appendU32(out, static_cast<uint32_t>(message.size()));
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

struct Sent {
  std::chrono::milliseconds at;  // since the connection started
  Bytes bytes;
};

class SteppedConn {
 public:
  static constexpr auto kTick = 25ms;
  static constexpr auto kStep = 5ms;

  explicit SteppedConn(uint32_t firstSeq = 0, base::Duration idleKill = 30s, base::Duration keepalive = 8s) {
    start_ = clock.now();
    auto made = rudp::newConn(
        [this](std::span<const uint8_t> datagram) {
          std::lock_guard lock(mutex_);
          sent_.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start_),
                           Bytes(datagram.begin(), datagram.end())});
          return base::ok();
        },
        kTick, idleKill, keepalive,
        {.clock = &clock,
         .quiet = [this](std::string_view line) { quiet.emplace_back(line); },
         .pump = rudp::PumpMode::Stepped,
         .firstSeq = firstSeq});
    EXPECT_TRUE(made);
    conn = *made;
  }

  // Hands one datagram over and lets the pump handle it.
  bool deliver(const Bytes& datagram) {
    conn->Deliver(datagram);
    return conn->step();
  }
  bool send(const Bytes& message) {
    auto queued = conn->TrySendMessage(message);
    EXPECT_TRUE(queued && *queued);
    return conn->step();
  }
  // Moves the clock on in 5 ms steps, stepping the pump after each (ticks fall every 25 ms).
  bool run(base::Duration span) {
    for (base::Duration done{}; done < span; done += kStep) {
      clock.advance(kStep);
      if (!conn->step()) return false;
    }
    return true;
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start_);
  }
  std::vector<Sent> takeSent() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }
  std::vector<Bytes> takeBytes() {
    std::vector<Bytes> out;
    for (auto& sent : takeSent()) out.push_back(std::move(sent.bytes));
    return out;
  }

  base::ManualClock clock;
  std::vector<std::string> quiet;
  std::shared_ptr<rudp::Conn> conn;

 private:
  base::SteadyTime start_;
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace rudp_test
