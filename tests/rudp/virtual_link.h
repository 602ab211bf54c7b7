// Two stepped connections joined by the in-process impairment pipe on one ManualClock. The test
// thread runs everything: it moves arrived datagrams, steps both pumps, offers queued messages
// and advances the clock, so a run with a given seed is the same run every time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "lossyudp/datagram_pipe.h"
#include "stepped_conn.h"

namespace rudp_test {

// How the pumps put datagrams on the pipe: one call each, or what one pass sends together.
enum class Sending { Single, Batched };

class VirtualLink {
 public:
  static constexpr auto kStep = 1ms;

  VirtualLink(lossyudp::ImpairmentConfig aToB, lossyudp::ImpairmentConfig bToA, uint32_t firstSeq = 0,
              lossyudp::WireRecorder* recorder = nullptr, Sending sending = Sending::Single)
      : sending_(sending), pipe(std::move(aToB), std::move(bToA), recorder) {
    a = make(lossyudp::Side::A, firstSeq);
    b = make(lossyudp::Side::B, firstSeq);
  }

  // Messages wait here until the connection's queue takes them.
  void send(lossyudp::Side from, Bytes message) { outbox_[static_cast<int>(from)].push_back(std::move(message)); }
  rudp::Conn& conn(lossyudp::Side side) { return side == lossyudp::Side::A ? *a : *b; }
  // A complete message at `side`, without waiting (reads there carry a deadline in the past).
  std::optional<Bytes> tryRead(lossyudp::Side side) {
    auto message = conn(side).ReadMessage();
    if (message) return std::move(*message);
    EXPECT_TRUE(message.error().is(rudp::kErrDeadlineExceeded)) << message.error().text();
    return std::nullopt;
  }

  // One step: arrivals, queued messages, both pumps, then the clock moves on by kStep.
  bool step() {
    bool alive = true;
    for (auto side : {lossyudp::Side::A, lossyudp::Side::B}) {
      for (const Bytes& datagram : pipe.receive(side, clock.now())) conn(side).Deliver(datagram);
      auto& outbox = outbox_[static_cast<int>(side)];
      while (!outbox.empty()) {
        auto queued = conn(side).TrySendMessage(outbox.front());
        if (!queued || !*queued) break;
        outbox.pop_front();
      }
      alive = conn(side).step() && alive;
    }
    clock.advance(kStep);
    return alive;
  }

  // Steps until done() holds; false when the virtual time limit passes first or an end died.
  template <class Done>
  bool runUntil(Done done, base::Duration limit) {
    const auto until = clock.now() + limit;
    while (!done()) {
      if (clock.now() >= until || !step()) return false;
    }
    return true;
  }

  // Sending::Batched: the largest batch a pump handed over, and how many had more than one.
  size_t largestBatch = 0;
  size_t multiBatches = 0;

 private:
  const Sending sending_;

 public:
  base::ManualClock clock;
  lossyudp::DatagramPipe pipe;
  std::shared_ptr<rudp::Conn> a;
  std::shared_ptr<rudp::Conn> b;

 private:
  std::shared_ptr<rudp::Conn> make(lossyudp::Side side, uint32_t firstSeq) {
    rudp::SendBatchFunction batch;
    if (sending_ == Sending::Batched) {
      batch = [this, side](std::span<const std::span<const uint8_t>> datagrams) {
        largestBatch = std::max(largestBatch, datagrams.size());
        if (datagrams.size() > 1) ++multiBatches;
        for (const auto& datagram : datagrams) pipe.send(side, datagram, clock.now());
        return base::ok();
      };
    }
    auto made = rudp::newConn(
        [this, side](std::span<const uint8_t> datagram) {
          pipe.send(side, datagram, clock.now());
          return base::ok();
        },
        25ms, 30s, 8s,
        {.clock = &clock,
         .quiet = [](std::string_view) {},
         .pump = rudp::PumpMode::Stepped,
         .firstSeq = firstSeq,
         .sendBatch = std::move(batch)});
    EXPECT_TRUE(made);
    (void)(*made)->SetReadDeadline(clock.now());
    return *made;
  }

  std::deque<Bytes> outbox_[2];
};

}  // namespace rudp_test
