// Which datagrams reach the stream, and when a new port of the peer is adopted, on exact times.
#include "punch/peer_filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using base::net::Address;

namespace punch {
namespace {

using Verdict = PeerFilter::Verdict;

const std::vector<uint8_t> kKeepalive = {3};

Address at(const char* text) { return Address::parse(text).value(); }

struct Clocked {
  base::SteadyTime now{};
  PeerFilter filter{at("198.51.100.7:40001"), now};
  PeerFilter::Outcome from(const char* source, std::span<const uint8_t> datagram = kKeepalive) {
    return filter.admit(at(source), datagram, now);
  }
};

TEST(PunchPeerFilter, OnlyThePeersIpAndStreamDatagramsCount) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<uint8_t> datagram;
    Verdict verdict;
  };
  const std::string punchAck = "QVRPUNCH ACK";
  const Case cases[] = {
      {"keepalive from the peer", "198.51.100.7:40001", {3}, Verdict::Deliver},
      {"IPv4-mapped form of the peer", "[::ffff:198.51.100.7]:40001", {3}, Verdict::Deliver},
      {"another IP, same port", "198.51.100.8:40001", {3}, Verdict::Foreign},
      {"a late punch answer", "198.51.100.7:40001", {punchAck.begin(), punchAck.end()}, Verdict::Invalid},
      {"a late punch answer from a new port", "198.51.100.7:40009", {punchAck.begin(), punchAck.end()}, Verdict::Invalid},
      {"first byte 0", "198.51.100.7:40001", {0, 0, 0, 0, 0}, Verdict::Invalid},
      {"first byte 4", "198.51.100.7:40001", {4}, Verdict::Invalid},
      {"DATA of 4 bytes", "198.51.100.7:40001", {1, 0, 0, 0}, Verdict::Invalid},
      {"ACK of 4 bytes", "198.51.100.7:40001", {2, 0, 0, 0}, Verdict::Invalid},
      {"empty", "198.51.100.7:40001", {}, Verdict::Invalid},
  };
  for (const Case& c : cases) {
    Clocked peer;
    peer.now += 3s;
    EXPECT_EQ(peer.from(c.source, c.datagram).verdict, c.verdict) << c.name;
    // Dropped datagrams change nothing: neither the gap, the port nor the count.
    if (c.verdict != Verdict::Deliver) {
      EXPECT_EQ(peer.filter.longestGap(), 0s) << c.name;
      EXPECT_EQ(peer.filter.currentPort(), 40001) << c.name;
      EXPECT_EQ(peer.filter.ignored(), 0u) << c.name;
    }
  }
}

// The peer sends every 50 ms and its router moves it from 40001 to 40002.
TEST(PunchPeerFilter, ABusyPeerIsFollowedOnceItsOldPortWasQuietTwoSeconds) {
  Clocked peer;
  for (int i = 0; i < 40; ++i) {
    peer.now += 50ms;
    ASSERT_EQ(peer.from("198.51.100.7:40001").verdict, Verdict::Deliver);
  }
  const auto lastOld = peer.now;
  EXPECT_EQ(peer.filter.threshold(), 2s);
  // The new port starts 30 ms after the old one stopped, sending every 350 ms.
  peer.now += 30ms;
  std::vector<Verdict> verdicts;
  std::string line;
  while (peer.now - lastOld < 3s) {
    auto outcome = peer.from("198.51.100.7:40002");
    verdicts.push_back(outcome.verdict);
    if (outcome.verdict == Verdict::Adopted) line = outcome.logLine;
    peer.now += 350ms;
  }
  // 30, 380, ..., 2130 ms: the first six are dropped, the seventh (2.13 s quiet) is adopted.
  ASSERT_EQ(verdicts.size(), 9u);
  EXPECT_EQ(std::vector<Verdict>(verdicts.begin(), verdicts.begin() + 7),
            (std::vector<Verdict>{Verdict::OtherPort, Verdict::OtherPort, Verdict::OtherPort, Verdict::OtherPort,
                                  Verdict::OtherPort, Verdict::OtherPort, Verdict::Adopted}));
  EXPECT_EQ(verdicts[7], Verdict::Deliver);
  EXPECT_EQ(line, "punch: peer NAT rebind adopted 40001→40002 after 2.1s quiet (6 packets from other ports ignored)");
  EXPECT_EQ(peer.filter.peer(), at("198.51.100.7:40002"));
  EXPECT_EQ(peer.filter.ignored(), 0u);
  // The old port is now foreign like any other.
  EXPECT_EQ(peer.from("198.51.100.7:40001").verdict, Verdict::OtherPort);
}

TEST(PunchPeerFilter, AStrayIsNeverAdoptedWhileTheCurrentPortSends) {
  Clocked peer;
  for (int i = 1; i <= 400; ++i) {
    peer.now += 50ms;
    EXPECT_EQ(peer.from("198.51.100.7:40001").verdict, Verdict::Deliver);
    if (i % 20 == 0) {
      EXPECT_EQ(peer.from("198.51.100.7:51000").verdict, Verdict::OtherPort);
    }
  }
  EXPECT_EQ(peer.filter.currentPort(), 40001);
  EXPECT_EQ(peer.filter.ignored(), 20u);
}

TEST(PunchPeerFilter, AnIdleLinkMovesOnlyAfterTwelveSeconds) {
  Clocked peer;
  for (int i = 0; i < 4; ++i) {
    peer.now += 8s;  // keepalives only
    ASSERT_EQ(peer.from("198.51.100.7:40001").verdict, Verdict::Deliver);
  }
  EXPECT_EQ(peer.filter.longestGap(), 8s);
  EXPECT_EQ(peer.filter.threshold(), 12s);
  const auto lastOld = peer.now;
  for (int second = 1; second <= 11; ++second) {
    peer.now = lastOld + std::chrono::seconds(second);
    EXPECT_EQ(peer.from("198.51.100.7:40002").verdict, Verdict::OtherPort) << second << " s";
  }
  peer.now = lastOld + 12s;
  auto adopted = peer.from("198.51.100.7:40002");
  EXPECT_EQ(adopted.verdict, Verdict::Adopted);
  EXPECT_EQ(adopted.logLine, "punch: peer NAT rebind adopted 40001→40002 after 12s quiet (11 packets from other ports ignored)");
  // A long gap raises the threshold only to 12 s, and the gap is kept after the move.
  EXPECT_EQ(peer.filter.longestGap(), 8s);
}

TEST(PunchPeerFilter, TheFirstGapCountsFromTheStart) {
  Clocked peer;
  peer.now += 1500ms;
  EXPECT_EQ(peer.from("198.51.100.7:40001").verdict, Verdict::Deliver);
  EXPECT_EQ(peer.filter.longestGap(), 1500ms);
  EXPECT_EQ(peer.filter.threshold(), 3s);
}

}  // namespace
}  // namespace punch
