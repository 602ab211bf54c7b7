// Repair and limits on the virtual clock: time-outs, fast and hole resends, stale ACKs, the
// caps on held and unread data, the frame length limit, keepalive and the idle limit.
#include <gtest/gtest.h>

#include "stepped_conn.h"

namespace rudp_test {
namespace {

std::vector<std::chrono::milliseconds> timesOf(const std::vector<Sent>& sent) {
  std::vector<std::chrono::milliseconds> out;
  for (const Sent& s : sent) out.push_back(s.at);
  return out;
}

TEST(RudpRecovery, TimeoutOfTheOldestDoublesToOneSecondAndResetsAtProgress) {
  SteppedConn end;
  end.send(Bytes(1096, 1));  // segment 0
  end.send(Bytes(1096, 2));  // segment 1
  const auto original = end.takeSent();
  ASSERT_EQ(original.size(), 2u);
  ASSERT_TRUE(end.run(3100ms));
  const auto resent = end.takeSent();
  // Only the oldest goes again: at 150, +300, +600, +1000, +1000 ms.
  EXPECT_EQ(timesOf(resent), (std::vector<std::chrono::milliseconds>{150ms, 450ms, 1050ms, 2050ms, 3050ms}));
  for (const Sent& s : resent) EXPECT_EQ(s.bytes, original[0].bytes);
  EXPECT_EQ(end.conn->view().rto, 1000ms);

  end.deliver(ack(1));  // progress: segment 0 is through
  EXPECT_EQ(end.conn->view().rto, 150ms);
  ASSERT_TRUE(end.run(500ms));
  const auto after = end.takeSent();
  // Segment 1 was last sent long ago: the next tick resends it, then 300 ms later again.
  EXPECT_EQ(timesOf(after), (std::vector<std::chrono::milliseconds>{3125ms, 3425ms}));
  for (const Sent& s : after) EXPECT_EQ(s.bytes, original[1].bytes);
}

TEST(RudpRecovery, ThirdDuplicateAckResendsTheOldestOnce) {
  SteppedConn end;
  end.send(Bytes(1096, 1));
  end.send(Bytes(1096, 2));
  const auto original = end.takeBytes();
  const std::vector<size_t> resentAfter = {0, 0, 1, 1, 1, 2, 2};  // cumulative, per duplicate
  for (size_t i = 0; i < resentAfter.size(); ++i) {
    end.deliver(ack(0));
    EXPECT_EQ(end.conn->stats().segmentsResent, resentAfter[i]) << "after duplicate " << i + 1;
  }
  for (const Bytes& sent : end.takeBytes()) EXPECT_EQ(sent, original[0]);
}

TEST(RudpRecovery, HolesBelowTheHighestEntryAreResentAt75ms) {
  struct Case {
    const char* name;
    std::chrono::milliseconds age;
    std::vector<uint32_t> entries;
    std::vector<size_t> resent;  // indexes of the original segments
  };
  const Case cases[] = {
      {"too young", 70ms, {2}, {}},
      {"holes 0 and 1 below entry 2", 75ms, {2}, {0, 1}},
      {"entries skipped, nothing above the highest", 75ms, {1, 3}, {0, 2}},
      {"the highest read even when listed first", 100ms, {4, 1}, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedConn end;
    for (int i = 0; i < 6; ++i) end.send(Bytes(1096, static_cast<uint8_t>(i)));
    const auto original = end.takeBytes();
    ASSERT_TRUE(end.run(c.age));
    ASSERT_TRUE(end.takeBytes().empty());  // no time-out yet
    end.deliver(ack(0, c.entries));
    std::vector<Bytes> expected;
    for (size_t index : c.resent) expected.push_back(original[index]);
    EXPECT_EQ(end.takeBytes(), expected);
    EXPECT_EQ(end.conn->view().unacked, 6u);  // listed segments wait for the cumulative number
  }
}

TEST(RudpRecovery, AnEntryCountBeyondTheDatagramIsReadOnlyAsFarAsItGoes) {
  SteppedConn end;
  for (int i = 0; i < 4; ++i) end.send(Bytes(1096, static_cast<uint8_t>(i)));
  const auto original = end.takeBytes();
  ASSERT_TRUE(end.run(80ms));
  end.deliver(hex("02 00000000 ffff 00000002 000000"));  // claims 65535, holds one and a half
  EXPECT_EQ(end.takeBytes(), (std::vector<Bytes>{original[0], original[1]}));
}

TEST(RudpRecovery, StaleAckChangesNothingNotEvenThroughItsEntries) {
  SteppedConn end;
  for (int i = 0; i < 5; ++i) end.send(Bytes(1096, static_cast<uint8_t>(i)));
  end.deliver(ack(2));
  end.takeSent();
  ASSERT_TRUE(end.run(100ms));
  const auto before = end.conn->view();
  const uint64_t buffered = end.conn->Buffered();
  for (int i = 0; i < 4; ++i) end.deliver(ack(1, {4}));
  EXPECT_TRUE(end.takeBytes().empty());
  const auto after = end.conn->view();
  EXPECT_EQ(after.lastAckNext, before.lastAckNext);
  EXPECT_EQ(after.unacked, before.unacked);
  EXPECT_EQ(after.dupAcks, before.dupAcks);
  EXPECT_EQ(end.conn->Buffered(), buffered);
}

TEST(RudpRecovery, At512HeldAFurtherEarlySegmentIsDroppedButAcknowledged) {
  SteppedConn end;
  for (uint32_t seq = 512; seq >= 1; --seq) end.deliver(data(seq, hex("00")));  // highest first
  ASSERT_EQ(end.conn->view().early, 512u);
  end.takeSent();
  end.deliver(data(600, hex("00")));
  EXPECT_EQ(end.conn->view().early, 512u);
  const auto acks = end.takeBytes();
  ASSERT_EQ(acks.size(), 1u);
  std::vector<uint32_t> lowest;
  for (uint32_t seq = 1; seq <= 48; ++seq) lowest.push_back(seq);
  EXPECT_EQ(acks[0], ack(0, lowest));
  EXPECT_EQ(acks[0].size(), 7u + 4 * 48);
}

TEST(RudpRecovery, LongerPayloadsThanOursAreNotHeldEarly) {
  SteppedConn end;
  end.deliver(data(1, Bytes(1101, 0)));
  EXPECT_EQ(end.conn->view().early, 0u);
  EXPECT_EQ(end.takeBytes(), std::vector<Bytes>{ack(0)});
  end.deliver(data(0, frame(Bytes(1500, 9))));  // in order it is simply part of the stream
  EXPECT_EQ(end.conn->ReadMessage().value(), Bytes(1500, 9));
}

TEST(RudpRecovery, FourMebibytesUnreadRefuseDataUntilTheReaderDrains) {
  SteppedConn end;
  const Bytes message(1 << 20, 5);
  Bytes stream;
  for (int i = 0; i < 5; ++i) {
    const Bytes framed = frame(message);
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  uint32_t seq = 0;
  size_t offset = 0;
  // Feed in order until the receiver stops answering.
  while (offset < stream.size()) {
    const size_t take = std::min<size_t>(1100, stream.size() - offset);
    end.deliver(data(seq, Bytes(stream.begin() + offset, stream.begin() + offset + take)));
    if (end.takeBytes().empty()) break;
    ++seq;
    offset += take;
  }
  EXPECT_EQ(end.conn->view().rcvNext, seq);
  EXPECT_LT(offset, stream.size());
  // Four messages of 1 MiB are complete and unread; the refused DATA changed nothing.
  ASSERT_TRUE(end.run(50ms));
  end.deliver(data(seq + 1, hex("00")));
  EXPECT_EQ(end.conn->view().early, 0u);
  EXPECT_TRUE(end.takeBytes().empty());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(end.conn->ReadMessage().value(), message);
  // Drained: the peer's resends now go through and the stream completes.
  while (offset < stream.size()) {
    const size_t take = std::min<size_t>(1100, stream.size() - offset);
    end.deliver(data(seq++, Bytes(stream.begin() + offset, stream.begin() + offset + take)));
    offset += take;
  }
  EXPECT_EQ(end.conn->ReadMessage().value(), message);
}

TEST(RudpRecovery, FrameLengthLimit) {
  SteppedConn accepted;
  EXPECT_TRUE(accepted.deliver(data(0, hex("04000000 0102"))));  // 67,108,864: waits for the bytes
  EXPECT_TRUE(accepted.run(100ms));
  EXPECT_FALSE(accepted.conn->Closed());
  EXPECT_EQ(accepted.conn->view().receiveBuffer, 6u);

  SteppedConn refused;
  refused.send(hex("99"));
  EXPECT_FALSE(refused.deliver(data(0, hex("04000001"))));  // 67,108,865
  EXPECT_TRUE(refused.conn->Closed());
  EXPECT_EQ(refused.quiet, std::vector<std::string>{"rudp: conn died reason=desync (impossible msgLen)"});
  EXPECT_TRUE(refused.conn->SendMessage(hex("01")).error().is(rudp::kErrConnectionClosed));
  // Nothing more goes out after the end, whatever arrives.
  refused.takeSent();
  refused.conn->Deliver(data(1, hex("00")));
  EXPECT_FALSE(refused.conn->step());
  EXPECT_TRUE(refused.takeSent().empty());
}

TEST(RudpRecovery, KeepaliveEveryEightSecondsAndIdleLimitAtThirty) {
  SteppedConn end;
  // The peer sends a KEEPALIVE every second for 20 s: it does not delay ours.
  for (int second = 0; second < 20; ++second) {
    ASSERT_TRUE(end.run(1s));
    end.deliver(hex("03"));
  }
  EXPECT_EQ(timesOf(end.takeSent()), (std::vector<std::chrono::milliseconds>{8000ms, 16000ms}));
  // Own data outstanding postpones the next keepalive to 8 s after the last tick with data.
  end.send(hex("01"));
  ASSERT_TRUE(end.run(100ms));
  end.deliver(ack(1));
  const auto lastData = end.elapsed();
  end.takeSent();
  // Silence from here: the keepalives go on, and the first tick more than 30 s after the last
  // valid datagram ends the connection.
  bool alive = true;
  while (alive && end.elapsed() < 60s) alive = end.run(5ms);
  EXPECT_FALSE(alive);
  EXPECT_EQ(end.elapsed(), std::chrono::milliseconds(((lastData + 30s).count() / 25 + 1) * 25));
  const auto keepalives = timesOf(end.takeSent());
  ASSERT_FALSE(keepalives.empty());
  EXPECT_GE(keepalives[0] - lastData, 8000ms);
  EXPECT_LT(keepalives[0] - lastData, 8100ms);
  EXPECT_EQ(end.quiet, std::vector<std::string>{"rudp: conn died reason=idle-kill (no inbound for 30s)"});
}

}  // namespace
}  // namespace rudp_test
