// The connection's operations as its users meet them: errors after the end, back-pressure,
// read deadlines, Buffered, Deliver's queue, and two real pumps talking to each other.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "stepped_conn.h"

namespace rudp_test {
namespace {

constexpr auto kPatience = 10s;  // a real-time wait that should take milliseconds

TEST(RudpApi, SendAfterTheEndFailsEvenWithRoom) {
  SteppedConn end;
  ASSERT_TRUE(end.conn->Close());
  ASSERT_TRUE(end.conn->Close());  // idempotent
  EXPECT_FALSE(end.conn->step());
  EXPECT_TRUE(end.conn->Closed());
  EXPECT_TRUE(end.conn->Done().isSet());
  for (int i = 0; i < 3; ++i) {
    auto sent = end.conn->SendMessage(hex("01"));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().is(rudp::kErrConnectionClosed));
    EXPECT_EQ(sent.error().text(), "rudp: connection closed");
  }
}

// With nothing acknowledged, 256 segments fly, the send stream fills to 2 MiB and 64 messages
// wait in the queue; the next sender blocks until the end.
TEST(RudpApi, SendBlocksAt64QueuedWhileTwoMebibytesWaitUnsent) {
  SteppedConn end;
  const Bytes message(65'536, 1);
  size_t accepted = 0;
  for (int round = 0; round < 200; ++round) {
    bool took = false;
    while (*end.conn->TrySendMessage(message)) {
      ++accepted;
      took = true;
    }
    end.conn->step();
    if (!took) break;
  }
  const auto view = end.conn->view();
  EXPECT_EQ(view.unacked, 256u);
  EXPECT_GE(view.sendStream, 2'097'152u);
  EXPECT_LT(view.sendStream, 2'097'152u + 65'540u);
  const size_t taken = (view.sendStream + 256 * 1100) / 65'540;
  EXPECT_EQ(accepted, taken + 64);
  EXPECT_EQ(end.conn->Buffered(), accepted * 65'540);

  auto blocked = std::async(std::launch::async, [&] { return end.conn->SendMessage(message); });
  EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
  ASSERT_TRUE(end.conn->Close());
  ASSERT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
  auto result = blocked.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(rudp::kErrConnectionClosed));
}

TEST(RudpApi, ReadDeadline) {
  SteppedConn end;
  // Past its deadline a read still returns a complete message, and fails only when none is.
  end.deliver(data(0, frame(hex("abcd"))));
  ASSERT_TRUE(end.conn->SetReadDeadline(end.clock.now() - 1s));
  EXPECT_EQ(end.conn->ReadMessage().value(), hex("abcd"));
  auto none = end.conn->ReadMessage();
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(rudp::kErrDeadlineExceeded));
  EXPECT_EQ(none.error().text(), "rudp: read deadline exceeded");

  // A waiting read keeps the deadline it started with.
  ASSERT_TRUE(end.conn->SetReadDeadline(end.clock.now() + 100ms));
  auto waiting = std::async(std::launch::async, [&] { return end.conn->ReadMessage(); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  ASSERT_TRUE(end.conn->SetReadDeadline(std::nullopt));
  end.clock.advance(100ms);
  ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
  auto late = waiting.get();
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(rudp::kErrDeadlineExceeded));

  // The other way round: a read without a deadline is not cut short by a later one.
  ASSERT_TRUE(end.conn->SetReadDeadline(std::nullopt));
  auto patient = std::async(std::launch::async, [&] { return end.conn->ReadMessage(); });
  EXPECT_EQ(patient.wait_for(50ms), std::future_status::timeout);  // the read has started
  ASSERT_TRUE(end.conn->SetReadDeadline(end.clock.now() - 1s));
  end.clock.advance(1s);
  EXPECT_EQ(patient.wait_for(50ms), std::future_status::timeout);
  end.deliver(data(1, frame(hex("ef"))));
  ASSERT_EQ(patient.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(patient.get().value(), hex("ef"));
}

TEST(RudpApi, AfterCloseCompleteMessagesAreStillReadOnePerCall) {
  SteppedConn end;
  end.deliver(data(0, frame(hex("01"))));
  end.deliver(data(1, frame(hex("0202"))));
  end.deliver(data(2, hex("00000005 03")));  // incomplete: abandoned at the end
  auto waiting = std::async(std::launch::async, [&] {
    std::vector<Bytes> got;
    for (int i = 0; i < 4; ++i) {
      auto message = end.conn->ReadMessage();
      if (!message) {
        EXPECT_TRUE(message.error().is(rudp::kErrConnectionClosed));
        break;
      }
      got.push_back(*message);
    }
    return got;
  });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);  // two read, the third waits
  end.conn->Close();
  end.conn->step();
  EXPECT_EQ(waiting.get(), (std::vector<Bytes>{hex("01"), hex("0202")}));

  SteppedConn closing;
  closing.deliver(data(0, frame(hex("aa"))));
  closing.deliver(data(1, frame(hex("bb"))));
  closing.conn->Close();
  closing.conn->step();
  EXPECT_EQ(closing.conn->ReadMessage().value(), hex("aa"));
  EXPECT_EQ(closing.conn->ReadMessage().value(), hex("bb"));
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(closing.conn->ReadMessage().error().is(rudp::kErrConnectionClosed));
}

TEST(RudpApi, WaitingReadWakesAtTheEnd) {
  SteppedConn end;
  auto waiting = std::async(std::launch::async, [&] { return end.conn->ReadMessage(); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  end.conn->Close();
  end.conn->step();
  ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(waiting.get().error().is(rudp::kErrConnectionClosed));
}

TEST(RudpApi, BufferedCountsUnacknowledgedBytesAndNeverGoesNegative) {
  SteppedConn end;
  EXPECT_EQ(end.conn->Buffered(), 0u);
  end.send(Bytes(2000, 1));  // 2004 bytes: segments of 1100 and 904
  EXPECT_EQ(end.conn->Buffered(), 2004u);
  end.deliver(ack(1));
  EXPECT_EQ(end.conn->Buffered(), 904u);
  end.deliver(ack(2));
  EXPECT_EQ(end.conn->Buffered(), 0u);
  end.deliver(ack(40));  // beyond anything sent: nothing to take away
  EXPECT_EQ(end.conn->Buffered(), 0u);
  end.send(hex("01"));
  EXPECT_EQ(end.conn->Buffered(), 5u);
}

TEST(RudpApi, DeliverNeverBlocksAndDropsBeyond256) {
  SteppedConn end;
  for (uint32_t i = 0; i < 300; ++i) end.conn->Deliver(hex("03"));
  EXPECT_EQ(end.conn->stats().datagramsDropped, 44u);
  end.conn->step();
  EXPECT_EQ(end.conn->stats().datagramsHandled, 256u);
  end.conn->Close();
  end.conn->step();
  end.conn->Deliver(hex("03"));  // after the end: dropped
  EXPECT_EQ(end.conn->stats().datagramsDropped, 45u);
}

// A batch is taken as that many single hand-overs: in order, up to the same 256, the rest
// dropped and counted, nothing after the end.
TEST(RudpApi, DeliverBatchTakesUpTo256InOrder) {
  SteppedConn end;
  std::vector<Bytes> datagrams;
  for (uint32_t i = 0; i < 300; ++i) datagrams.push_back(data(i, Bytes(1, static_cast<uint8_t>(i))));
  std::vector<std::span<const uint8_t>> batch(datagrams.begin(), datagrams.end());
  end.conn->DeliverBatch(batch);
  EXPECT_EQ(end.conn->stats().datagramsDropped, 44u);
  ASSERT_TRUE(end.conn->step());
  EXPECT_EQ(end.conn->stats().datagramsHandled, 256u);
  EXPECT_EQ(end.conn->view().rcvNext, 256u);  // 0..255 arrived in order
  // The handled datagrams' storage serves the next batch.
  end.conn->DeliverBatch(std::span(batch).subspan(256));
  ASSERT_TRUE(end.conn->step());
  EXPECT_EQ(end.conn->view().rcvNext, 300u);
  end.conn->Close();
  end.conn->step();
  end.conn->DeliverBatch(batch);
  EXPECT_EQ(end.conn->stats().datagramsDropped, 344u);
}

// Two connections with their own pumps, wired directly: every size arrives byte-exact, in order.
TEST(RudpApi, TwoPumpsCarryMessagesOfAllSizes) {
  std::atomic<rudp::Conn*> toA{nullptr}, toB{nullptr};  // outlive both pumps
  std::shared_ptr<rudp::Conn> a, b;
  auto quiet = [](std::string_view) {};
  a = rudp::newConn(
          [&](std::span<const uint8_t> d) {
            if (auto* peer = toB.load()) peer->Deliver(d);
            return base::ok();
          },
          25ms, 30s, 8s, {.quiet = quiet})
          .value();
  b = rudp::newConn(
          [&](std::span<const uint8_t> d) {
            if (auto* peer = toA.load()) peer->Deliver(d);
            return base::ok();
          },
          25ms, 30s, 8s, {.quiet = quiet})
          .value();
  toA = a.get();
  toB = b.get();
  const std::vector<size_t> sizes = {0, 1, 1096, 1097, 70'000, 4 << 20, 0, 5};
  auto writer = std::async(std::launch::async, [&] {
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (!a->SendMessage(Bytes(sizes[i], static_cast<uint8_t>(i + 1)))) return false;
    }
    return true;
  });
  ASSERT_TRUE(b->SetReadDeadline(base::systemClock().now() + 60s));
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto message = b->ReadMessage();
    ASSERT_TRUE(message) << message.error().text();
    EXPECT_EQ(*message, Bytes(sizes[i], static_cast<uint8_t>(i + 1))) << "message " << i;
  }
  EXPECT_TRUE(writer.get());
  for (int i = 0; i < 1000 && a->Buffered() != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(a->Buffered(), 0u);
  a->Close();
  EXPECT_TRUE(a->Done().waitFor(kPatience));
  toA = nullptr;
  toB = nullptr;
}

}  // namespace
}  // namespace rudp_test
