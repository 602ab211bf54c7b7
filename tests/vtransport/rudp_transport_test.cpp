// The RUDP adapter: the reliable stream as a session transport, and its polling Flush.
#include "vtransport/rudp_transport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/net/deadline.h"

using namespace std::chrono_literals;

namespace vtransport {
namespace {

constexpr auto kPatience = 10s;

// A stream on a ManualClock whose pump the test steps; what it sends goes nowhere, so nothing is
// ever acknowledged unless the test says so.
struct SteppedStream {
  SteppedStream() {
    conn = rudp::newConn([](std::span<const uint8_t>) { return base::ok(); }, 25ms, 30s, 8s,
                         {.clock = &clock, .quiet = [](std::string_view) {}, .pump = rudp::PumpMode::Stepped})
               .value();
    transport = std::make_shared<RUDP>(conn);
  }
  base::ManualClock clock;
  std::shared_ptr<rudp::Conn> conn;
  std::shared_ptr<RUDP> transport;
};

// Runs Flush on its own task while the test moves the virtual clock in 1 ms steps; returns the
// virtual time Flush took.
base::Duration timedFlush(SteppedStream& stream, base::Duration limit, std::function<void(base::Duration)> during = {}) {
  const auto start = stream.clock.now();
  auto flushing = std::async(std::launch::async, [&] { flushIfPossible(*stream.transport, limit); });
  for (int i = 0; i < 2000 && flushing.wait_for(1ms) != std::future_status::ready; ++i) {
    stream.clock.advance(1ms);
    if (during) during(stream.clock.now() - start);
  }
  EXPECT_EQ(flushing.wait_for(kPatience), std::future_status::ready);
  return stream.clock.now() - start;
}

constexpr auto kWakeLag = 100ms;

TEST(RudpTransport, FlushReturnsAtOnceWhenNothingIsUnacknowledged) {
  SteppedStream stream;
  auto flushing = std::async(std::launch::async, [&] { stream.transport->Flush(250ms); });
  EXPECT_EQ(flushing.wait_for(kPatience), std::future_status::ready);  // the virtual clock never moved
}

TEST(RudpTransport, FlushWaitsAtMostItsLimitWhileBusy) {
  SteppedStream stream;
  ASSERT_TRUE(stream.transport->WriteMsg(std::vector<uint8_t>(3000, 1)));
  stream.conn->step();
  ASSERT_GT(stream.conn->Buffered(), 0u);
  const auto took = timedFlush(stream, 250ms);
  EXPECT_GE(took, 250ms);
  // The virtual clock keeps moving while a loaded machine has yet to wake the flush: allow that
  // lag, still far short of a flush that waits on past its limit.
  EXPECT_LE(took, 250ms + kRudpFlushStep + kWakeLag);
}

TEST(RudpTransport, FlushEndsWhenAcknowledgedOrEnded) {
  SteppedStream acknowledged;
  ASSERT_TRUE(acknowledged.transport->WriteMsg(std::vector<uint8_t>(10, 1)));
  acknowledged.conn->step();
  bool acked = false;
  const auto took = timedFlush(acknowledged, 250ms, [&](base::Duration elapsed) {
    if (acked || elapsed < 50ms) return;
    acked = true;
    acknowledged.conn->Deliver(rudp::makeAck(1, {}));
    acknowledged.conn->step();
  });
  EXPECT_LT(took, 50ms + kRudpFlushStep + 3ms);
  EXPECT_EQ(acknowledged.conn->Buffered(), 0u);

  SteppedStream ended;
  ASSERT_TRUE(ended.transport->WriteMsg(std::vector<uint8_t>(10, 1)));
  ended.conn->step();
  bool closed = false;
  const auto tookEnded = timedFlush(ended, 250ms, [&](base::Duration elapsed) {
    if (closed || elapsed < 30ms) return;
    closed = true;
    (void)ended.transport->Close();
    ended.conn->step();
  });
  EXPECT_LT(tookEnded, 30ms + kRudpFlushStep + 3ms);
}

TEST(RudpTransport, CloseIsIdempotentAndLaterCallsReportTheClosedStream) {
  SteppedStream stream;
  stream.conn->Deliver(rudp::makeData(0, std::vector<uint8_t>{0, 0, 0, 1, 0x42}));
  stream.conn->step();
  ASSERT_TRUE(stream.transport->Close());
  ASSERT_TRUE(stream.transport->Close());
  stream.conn->step();
  auto write = stream.transport->WriteMsg(std::vector<uint8_t>{1});
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().is(rudp::kErrConnectionClosed));
  EXPECT_EQ(stream.transport->ReadMsg().value(), std::vector<uint8_t>{0x42});  // complete before the end
  auto read = stream.transport->ReadMsg();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(rudp::kErrConnectionClosed));
}

TEST(RudpTransport, ReadDeadlineOnTheSystemClock) {
  auto conn = rudp::newConn([](std::span<const uint8_t>) { return base::ok(); }, 25ms, 30s, 8s,
                            {.quiet = [](std::string_view) {}})
                  .value();
  RUDP transport(conn);
  ASSERT_TRUE(transport.SetReadDeadline(base::net::deadlineAfter(50ms)));
  const auto start = std::chrono::steady_clock::now();
  auto read = transport.ReadMsg();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(rudp::kErrDeadlineExceeded));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  ASSERT_TRUE(transport.SetReadDeadline(base::net::kNoDeadline));
  auto waiting = std::async(std::launch::async, [&] { return transport.ReadMsg(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  (void)transport.Close();
  ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(waiting.get().error().is(rudp::kErrConnectionClosed));
}

}  // namespace
}  // namespace vtransport
