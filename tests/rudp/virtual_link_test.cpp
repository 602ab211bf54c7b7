// Whole messages across a bad path, on the virtual clock: every seed, every size from empty to
// 4 MiB, arrives once, in order and byte-exact.
#include <gtest/gtest.h>

#include "virtual_link.h"

namespace rudp_test {
namespace {

using lossyudp::ImpairmentConfig;
using lossyudp::Side;

// Fills the message by xorshift from the salt, so a reader rebuilds the expected bytes from size
// and salt alone. The multiplier is odd, so different salts start from different states. The + 1
// matters for salt 0: xorshift never leaves state 0 and would yield only zero bytes.
Bytes patterned(size_t size, uint32_t salt) {
  Bytes out(size);
  uint32_t x = salt * 2654435761u + 1;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x);
  }
  return out;
}

// Each message travels behind a 4-byte length, and a segment carries up to 1100 bytes: 1096 fills
// one exactly, 1097 spills a byte into a second. An empty message is still a frame of 4 bytes and
// must be delivered as a message.
const std::vector<size_t> kSizes = {0, 1, 3, 4, 1095, 1096, 1097, 1100, 2200, 65'536, 300'000, 4 << 20, 0, 17};

TEST(RudpVirtualLink, MessagesSurviveLossReorderDuplicationAndDelay) {
  struct Case {
    const char* name;
    ImpairmentConfig config;
  };
  const Case cases[] = {
      {"clean", {}},
      {"5% loss, 2% duplicates, reorder depth 3, 0-20 ms jitter",
       {.loss = 0.05, .reorderDepth = 3, .reorder = 0.1, .duplicate = 0.02, .delay = 5ms, .jitter = 20ms}},
      {"bursts of 8 lost, 25 ms delay", {.burstStart = 0.01, .burstLength = 8, .delay = 25ms, .jitter = 2ms}},
      {"20% loss", {.loss = 0.2, .delay = 1ms}},
  };
  for (const Case& c : cases) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      // Both directions get the same impairments, so ACKs suffer as well as data, but from
      // different seeds: 1 goes with 101, 2 with 102.
      ImpairmentConfig there = c.config, back = c.config;
      there.seed = seed;
      back.seed = seed + 100;
      VirtualLink link(there, back);
      const auto start = link.clock.now();
      for (size_t i = 0; i < kSizes.size(); ++i) {
        // The salts must match the bases given to receive below: i for what B reads, i + 1000 for
        // what A reads.
        link.send(Side::A, patterned(kSizes[i], static_cast<uint32_t>(i)));
        link.send(Side::B, patterned(kSizes[i], static_cast<uint32_t>(i + 1000)));
      }
      size_t got[2] = {0, 0};
      bool exact = true;
      const auto receive = [&](Side side, uint32_t saltBase) {
        // The optional tests for presence, not length, so an empty message does not end the loop.
        while (auto message = link.tryRead(side)) {
          const size_t index = got[static_cast<int>(side)]++;
          // The bound is tested before kSizes[index], so a surplus message clears exact instead of
          // reading past the table.
          exact = exact && index < kSizes.size() && *message == patterned(kSizes[index], static_cast<uint32_t>(index) + saltBase);
        }
      };
      // The condition runs before each step and does the reading itself. It also waits for
      // Buffered to reach 0, because the last ACKs may still be under way when the last message is
      // read. The 300 s are virtual.
      const bool finished = link.runUntil(
          [&] {
            receive(Side::B, 0);
            receive(Side::A, 1000);
            return got[0] == kSizes.size() && got[1] == kSizes.size() && link.a->Buffered() == 0 &&
                   link.b->Buffered() == 0;
          },
          300s);
      EXPECT_TRUE(finished) << "A got " << got[0] << ", B got " << got[1] << " after "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(link.clock.now() - start).count() << " ms";
      EXPECT_TRUE(exact);
      EXPECT_EQ(link.a->Buffered(), 0u);
      EXPECT_EQ(link.b->Buffered(), 0u);
      // Nothing arrives twice: a further quiet second brings no message.
      link.runUntil([] { return false; }, 1s);
      EXPECT_FALSE(link.tryRead(Side::A));
      EXPECT_FALSE(link.tryRead(Side::B));
    }
  }
}

}  // namespace
}  // namespace rudp_test

namespace rudp_test {
namespace {

// A reader that stops at 4 MiB unread holds the sender back; once it reads, everything arrives.
TEST(RudpVirtualLink, SlowReaderHoldsTheSenderBackThenCompletes) {
  VirtualLink link({.loss = 0.02, .delay = 2ms, .seed = 9}, {.loss = 0.02, .delay = 2ms, .seed = 10});
  const Bytes message = patterned(1 << 20, 3);
  for (int i = 0; i < 8; ++i) link.send(Side::A, message);
  link.runUntil([] { return false; }, 20s);  // B reads nothing meanwhile
  // The eight frames total 8 x 1,048,580 = 8,388,640 bytes. B takes in only about 4 MiB unread, so
  // roughly the other half stays with A; 3 MiB leaves a margin.
  EXPECT_GT(link.a->Buffered(), 3u << 20);
  // A wrong message adds 100, which ends the run at once and fails the check for exactly 8.
  int read = 0;
  ASSERT_TRUE(link.runUntil(
      [&] {
        while (auto got = link.tryRead(Side::B)) read += *got == message ? 1 : 100;
        return read >= 8;
      },
      120s));
  EXPECT_EQ(read, 8);
  ASSERT_TRUE(link.runUntil([&] { return link.a->Buffered() == 0; }, 10s));
}

// Both ends start just below the wrap and carry on across it through loss.
TEST(RudpVirtualLink, OrderHoldsAcrossTheSequenceWrap) {
  // Declared before the link, which keeps a pointer to it, and so destroyed after it.
  lossyudp::WireRecorder recorder;
  VirtualLink link({.loss = 0.1, .reorderDepth = 3, .reorder = 0.2, .seed = 4}, {.loss = 0.1, .seed = 5},
                   4'294'967'200u, &recorder);
  std::vector<Bytes> sent;
  for (uint32_t i = 0; i < 60; ++i) {
    sent.push_back(patterned(3000 + i, i));
    link.send(Side::A, sent.back());
  }
  std::vector<Bytes> received;
  ASSERT_TRUE(link.runUntil(
      [&] {
        while (auto got = link.tryRead(Side::B)) received.push_back(std::move(*got));
        return received.size() == sent.size();
      },
      120s));
  EXPECT_EQ(received, sent);
  bool crossed = false;
  for (const Bytes& datagram : recorder.path(0)) crossed = crossed || datagram == rudp::makeData(0, Bytes(datagram.begin() + 5, datagram.end()));
  EXPECT_TRUE(crossed);
  // The first sequence number is 96 below 2^32. The 60 frames hold 182,010 bytes, at least 166
  // segments of 1100, so B's next expected number has passed zero and is small again.
  EXPECT_LT(link.b->view().rcvNext, 1000u);
}

// Handing a pass's datagrams over together changes nothing on the wire: through the same seeded
// loss, reordering and duplication, both ways of sending put the same bytes on the path in the
// same order at the same instants, and batches stay within the outbox's size.
TEST(RudpVirtualLink, BatchedSendingPutsTheSameDatagramsOnTheWire) {
  const ImpairmentConfig there{.loss = 0.05, .reorderDepth = 3, .reorder = 0.1, .duplicate = 0.02, .delay = 5ms,
                               .jitter = 5ms, .seed = 21};
  const ImpairmentConfig back{.loss = 0.05, .delay = 5ms, .seed = 22};
  std::vector<lossyudp::Recorded> wires[2];
  base::SteadyTime starts[2];
  for (Sending sending : {Sending::Single, Sending::Batched}) {
    lossyudp::WireRecorder recorder;
    VirtualLink link(there, back, 0, &recorder, sending);
    // Each round has its own clock, so instants are compared relative to that round's start. Index
    // 0 is Single, 1 is Batched.
    starts[sending == Sending::Batched] = link.clock.now();
    for (size_t i = 0; i < kSizes.size(); ++i) {
      link.send(Side::A, patterned(kSizes[i], static_cast<uint32_t>(i)));
      link.send(Side::B, patterned(kSizes[i] / 3, static_cast<uint32_t>(i)));
    }
    size_t got[2] = {0, 0};
    ASSERT_TRUE(link.runUntil(
        [&] {
          while (link.tryRead(Side::B)) ++got[0];
          while (link.tryRead(Side::A)) ++got[1];
          return got[0] == kSizes.size() && got[1] == kSizes.size() && link.a->Buffered() == 0 &&
                 link.b->Buffered() == 0;
        },
        300s));
    if (sending == Sending::Batched) {
      EXPECT_LE(link.largestBatch, rudp::kOutboxDatagrams);
      // Without a batch of two or more, the comparison below would say nothing about batching.
      EXPECT_GT(link.multiBatches, 0u);
    }
    // The recorder ends with the round, so its record is kept outside.
    wires[sending == Sending::Batched] = recorder.all();
  }
  // Equal sizes must hold first, since the loop indexes both records by the length of the first.
  ASSERT_EQ(wires[0].size(), wires[1].size());
  for (size_t i = 0; i < wires[0].size(); ++i) {
    ASSERT_EQ(wires[0][i].path, wires[1][i].path) << "datagram " << i;
    ASSERT_EQ(wires[0][i].at - starts[0], wires[1][i].at - starts[1]) << "datagram " << i;
    ASSERT_EQ(wires[0][i].bytes, wires[1][i].bytes) << "datagram " << i;
  }
}

}  // namespace
}  // namespace rudp_test
