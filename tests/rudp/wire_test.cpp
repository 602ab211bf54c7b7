// The datagrams on the wire, byte for byte: what one end sends for given messages, and which
// received datagrams count at all.
#include <gtest/gtest.h>

#include "stepped_conn.h"

namespace rudp_test {
namespace {

Bytes filled(size_t size, uint8_t seed = 0) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// Each message is sent on its own pump round, so every case shows how one message is cut.
TEST(RudpWire, MessagesBecomeDataSegments) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<size_t> datagramSizes;
  };
  const Case cases[] = {
      {"empty message: a 4-byte frame", 0, {9}},
      {"one byte", 1, {10}},
      {"1096 bytes fill one DATA exactly", 1096, {1105}},
      {"1097 bytes need two", 1097, {1105, 6}},
      {"three full segments and a rest", 3 * 1100, {1105, 1105, 1105, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedConn end;
    const Bytes message = filled(c.size);
    end.send(message);
    const auto sent = end.takeBytes();
    ASSERT_EQ(sent.size(), c.datagramSizes.size());
    Bytes stream;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].size(), c.datagramSizes[i]);
      ASSERT_GE(sent[i].size(), 6u);
      EXPECT_EQ(Bytes(sent[i].begin(), sent[i].begin() + 5), data(static_cast<uint32_t>(i), {})) << toHex(sent[i]);
      stream.insert(stream.end(), sent[i].begin() + 5, sent[i].end());
    }
    EXPECT_EQ(stream, frame(message));
    EXPECT_EQ(end.conn->Buffered(), c.size + 4);
  }
}

TEST(RudpWire, EmptyMessageIsFourZeroBytesAndArrivesEmpty) {
  SteppedConn sender;
  sender.send({});
  const auto sent = sender.takeBytes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], hex("01 00000000 00000000"));

  SteppedConn receiver;
  receiver.deliver(sent[0]);
  auto message = receiver.conn->ReadMessage();
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->empty());
  EXPECT_EQ(receiver.takeBytes(), std::vector<Bytes>{hex("02 00000001 0000")});
}

TEST(RudpWire, TwoSmallMessagesShareOneSegment) {
  SteppedConn end;
  ASSERT_TRUE(*end.conn->TrySendMessage(hex("aa")));
  ASSERT_TRUE(*end.conn->TrySendMessage(hex("bbcc")));
  end.conn->step();
  EXPECT_EQ(end.takeBytes(), std::vector<Bytes>{hex("01 00000000 00000001 aa 00000002 bbcc")});
}

TEST(RudpWire, AckAndKeepaliveBytes) {
  struct Case {
    const char* name;
    Bytes made;
    Bytes expected;
  };
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 60; ++i) many.push_back(i + 10);
  const Bytes longest = rudp::makeAck(7, many);
  const Case cases[] = {
      {"no entries", ack(0x01020304), hex("02 01020304 0000")},
      {"two entries", ack(5, {7, 9}), hex("02 00000005 0002 00000007 00000009")},
      {"keepalive", rudp::makeKeepalive(), hex("03")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.expected) << c.name << ": " << toHex(c.made);
  EXPECT_EQ(longest.size(), 7u + 4 * 48);  // at most 48 entries
  EXPECT_EQ(Bytes(longest.begin() + 5, longest.begin() + 11), hex("0030 0000000a"));
}

// None of these counts: no state moves, no answer, and no liveness either.
TEST(RudpWire, InvalidDatagramsChangeNothing) {
  const Bytes cases[] = {{}, hex("00"), hex("04"), hex("ff 00000000"), hex("51565250554e4348"),  // "QVRPUNCH"
                         hex("01"), hex("01 000000"), hex("02 000000"), hex("02")};
  SteppedConn end(0, 1s, 8s);
  end.send(hex("aabb"));
  end.takeSent();
  const auto before = end.conn->view();
  // Invalid datagrams every 100 ms cannot keep the connection alive past its 1 s idle limit.
  bool alive = true;
  while (alive && end.elapsed() < 2s) {
    for (const Bytes& datagram : cases) alive = alive && end.deliver(datagram);
    alive = alive && end.run(100ms);
  }
  EXPECT_FALSE(alive);
  EXPECT_LE(end.elapsed(), 1050ms);
  const auto after = end.conn->view();
  EXPECT_EQ(after.rcvNext, before.rcvNext);
  EXPECT_EQ(after.lastAckNext, before.lastAckNext);
  EXPECT_EQ(after.dupAcks, 0);
  EXPECT_EQ(end.conn->stats().datagramsHandled, 0u);
  for (const Sent& sent : end.takeSent()) EXPECT_EQ(sent.bytes[0], rudp::kKindData) << toHex(sent.bytes);
  ASSERT_EQ(end.quiet.size(), 1u);
  EXPECT_EQ(end.quiet[0], "rudp: conn died reason=idle-kill (no inbound for 1s)");
}

TEST(RudpWire, ShortestValidDatagramsAreHandled) {
  SteppedConn end;
  // A DATA of exactly 5 bytes in order advances rcvNext without adding bytes.
  end.deliver(hex("01 00000000"));
  EXPECT_EQ(end.conn->view().rcvNext, 1u);
  EXPECT_EQ(end.conn->view().receiveBuffer, 0u);
  EXPECT_EQ(end.takeBytes(), std::vector<Bytes>{hex("02 00000001 0000")});

  // ACKs of 5 and 6 bytes carry no entry list but acknowledge.
  for (const Bytes& shortAck : {hex("02 00000001"), hex("02 00000002 00")}) {
    end.send(hex("77"));
    ASSERT_EQ(end.conn->view().unacked, 1u);
    end.deliver(shortAck);
    EXPECT_EQ(end.conn->view().unacked, 0u) << toHex(shortAck);
    EXPECT_EQ(end.conn->Buffered(), 0u);
  }
}

// Both directions start just below the wrap; numbers after it still order, acknowledge and
// name holes.
TEST(RudpWire, SequenceNumbersWrap) {
  constexpr uint32_t kStart = 4'294'967'294u;  // 0xfffffffe
  SteppedConn receiver(kStart);
  receiver.deliver(data(1, hex("01")));
  receiver.deliver(data(0xffffffffu, hex("02")));
  receiver.deliver(data(0, hex("03")));
  auto acks = receiver.takeBytes();
  ASSERT_EQ(acks.size(), 3u);
  EXPECT_EQ(acks[2], hex("02 fffffffe 0003 ffffffff 00000000 00000001"));
  receiver.deliver(data(kStart, hex("00000004 aa")));
  EXPECT_EQ(receiver.takeBytes(), std::vector<Bytes>{hex("02 00000002 0000")});
  auto message = receiver.conn->ReadMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, hex("aa 02 03 01"));

  SteppedConn sender(kStart);
  for (int i = 0; i < 3; ++i) sender.send(Bytes(1096, static_cast<uint8_t>(i)));
  auto sent = sender.takeBytes();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 5), hex("01 fffffffe"));
  EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 5), hex("01 ffffffff"));
  EXPECT_EQ(Bytes(sent[2].begin(), sent[2].begin() + 5), hex("01 00000000"));
  sender.run(75ms);
  sender.deliver(ack(kStart, {0}));  // the two before 0 are holes, 0 itself is held
  EXPECT_EQ(sender.takeBytes(), (std::vector<Bytes>{sent[0], sent[1]}));
  sender.deliver(ack(1));
  EXPECT_EQ(sender.conn->view().unacked, 0u);
  EXPECT_EQ(sender.conn->Buffered(), 0u);
}

}  // namespace
}  // namespace rudp_test
