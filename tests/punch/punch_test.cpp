// Punch, PunchMulti and AwaitPeer on loopback: this side on 127.0.0.2, peer sockets on
// 127.0.0.3 the test drives packet by packet. A virtual clock keeps the sender to its first
// round until the test moves time, so every SYN the peer sees is one the test expects.
#include "punch/punch.h"

#include <gtest/gtest.h>

#include <future>

#include "base/format.h"
#include "base/net/deadline.h"
#include "base/net/errors.h"
#include "punch_helpers.h"
#include "punchpeer/punch_peer.h"

using namespace std::chrono_literals;
using base::net::Address;
using base::net::UdpSocket;

namespace punch {
namespace {

using namespace punch::testing;

size_t countOf(const std::vector<Received>& all, std::string_view bytes) {
  return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const Received& r) { return r.bytes == bytes; }));
}

// Waits (in real time) until the run has read what was sent; a virtual clock lets nothing expire.
void settle() { std::this_thread::sleep_for(60ms); }

// The SYNs the ticks of the virtual clock send to `peer`: waits (in real time, bounded) until
// `expected` have come, then a little longer for any beyond them.
size_t synsOfTicks(UdpSocket& peer, size_t expected) {
  size_t syns = 0;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (syns < expected && std::chrono::steady_clock::now() < until) {
    auto one = receive(peer, 100ms);
    if (one && one->bytes == kSyn) ++syns;
  }
  return syns + countOf(receiveAll(peer, 50ms), kSyn);
}

TEST(PunchSingle, CompletesOnlyWithOneSynAndOneAck) {
  struct Step {
    int port;  // 0: the peer endpoint, 1: another port of the peer's IP
    std::string_view packet;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int completingPort;  // -1: never completes
  };
  const Case cases[] = {
      {"SYN alone, five times", {{0, kSyn}, {0, kSyn}, {0, kSyn}, {0, kSyn}, {0, kSyn}}, -1},
      {"ACK alone, five times", {{0, kAck}, {0, kAck}, {0, kAck}, {0, kAck}, {0, kAck}}, -1},
      {"SYN then ACK", {{0, kSyn}, {0, kAck}}, 0},
      {"ACK then SYN", {{0, kAck}, {0, kSyn}}, 0},
      {"SYN, then ACK from another port", {{0, kSyn}, {1, kAck}}, 1},
      {"ACK, then SYN from another port", {{0, kAck}, {1, kSyn}}, 1},
      {"SYN look-alike and ACK", {{0, kAck}, {0, punchpeer::kSynLookalike}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ManualClock clock;
    auto socket = bindOn(kThisSide);
    std::shared_ptr<UdpSocket> peer[2] = {bindOn(kPeerSide), bindOn(kPeerSide)};
    auto run = std::async(std::launch::async, [&] { return Punch(*socket, peer[0]->localAddress(), 5s, {.clock = &clock}); });
    ASSERT_TRUE(receive(*peer[0]));  // the sender's first SYN: the run is reading
    for (const auto& step : c.steps) ASSERT_TRUE(peer[step.port]->sendTo(step.packet, socket->localAddress()));
    if (c.completingPort < 0) {
      settle();
      EXPECT_EQ(run.wait_for(0ms), std::future_status::timeout);
      clock.advance(5s);
      ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
      auto got = run.get();
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), "punch to " + peer[0]->localAddress().toString() + " timed out");
      expectNoReadDeadline(*socket);
      continue;
    }
    ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
    auto got = run.get();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, peer[c.completingPort]->localAddress());
    // Each SYN got one ACK; the completing source got 4 more.
    auto at = receiveAll(*peer[c.completingPort], 150ms);
    const auto synsFromThere = std::count_if(c.steps.begin(), c.steps.end(), [&](const Step& step) {
      return step.port == c.completingPort && step.packet == kSyn;
    });
    EXPECT_EQ(countOf(at, kAck), 4u + static_cast<size_t>(synsFromThere));
    expectNoReadDeadline(*socket);
  }
}

// A datagram from a new port of the peer's IP, even one that counts as nothing, becomes the
// learned source: from the next tick on, it gets a SYN too.
TEST(PunchSingle, SendsSynsToTheLearnedSourceEachTick) {
  base::ManualClock clock;
  auto socket = bindOn(kThisSide);
  auto peer = bindOn(kPeerSide);
  auto moved = bindOn(kPeerSide);
  auto stranger = bindOn("127.0.0.5");
  auto run = std::async(std::launch::async, [&] { return Punch(*socket, peer->localAddress(), 1s, {.clock = &clock}); });
  ASSERT_TRUE(receive(*peer));
  ASSERT_TRUE(moved->sendTo(punchpeer::kSynLookalike, socket->localAddress()));
  ASSERT_TRUE(stranger->sendTo(kSyn, socket->localAddress()));  // another IP: ignored
  settle();
  clock.advance(100ms);
  auto atPeer = receive(*peer);
  auto atMoved = receive(*moved);
  ASSERT_TRUE(atPeer);
  ASSERT_TRUE(atMoved);
  EXPECT_EQ(atPeer->bytes, kSyn);
  EXPECT_EQ(atMoved->bytes, kSyn);  // not an ACK: the look-alike was no SYN
  EXPECT_FALSE(receive(*stranger, 50ms));
  clock.advance(1s);
  ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(run.get());
  // The peer's own port as learned source gets no second SYN.
  base::ManualClock clock2;
  auto again = std::async(std::launch::async, [&] { return Punch(*socket, peer->localAddress(), 1s, {.clock = &clock2}); });
  (void)receiveAll(*peer, 50ms);
  ASSERT_TRUE(peer->sendTo(kAck, socket->localAddress()));
  settle();
  clock2.advance(100ms);
  EXPECT_EQ(countOf(receiveAll(*peer, 100ms), kSyn), 1u);
  clock2.advance(1s);
  ASSERT_EQ(again.wait_for(kPatience), std::future_status::ready);
}

TEST(PunchMulti, SpraysEveryCandidateAndTheLearnedSource) {
  base::ManualClock clock;
  auto socket = bindOn(kThisSide);
  std::vector<std::shared_ptr<UdpSocket>> peers = {bindOn(kPeerSide), bindOn(kPeerSide), bindOn("127.0.0.6")};
  std::vector<Address> candidates;
  for (auto& p : peers) candidates.push_back(p->localAddress());
  auto run = std::async(std::launch::async, [&] { return PunchMulti(*socket, candidates, 1s, {.clock = &clock}); });
  for (auto& p : peers) ASSERT_TRUE(receive(*p));
  // The learned source is a candidate: it still gets its extra SYN each tick. A SYN teaches it,
  // and its answer shows that the run has read it before the clock moves (a busy machine can take
  // longer than any fixed pause). The first round may or may not have seen it learned already.
  ASSERT_TRUE(peers[0]->sendTo(kSyn, socket->localAddress()));
  size_t synsAtLearned = 0;
  bool answered = false;
  for (int i = 0; i < 4 && !answered; ++i) {
    const auto datagram = receive(*peers[0], kPatience);
    ASSERT_TRUE(datagram);
    answered = datagram->bytes == kAck;
    if (datagram->bytes == kSyn) ++synsAtLearned;
  }
  ASSERT_TRUE(answered);
  constexpr size_t kTicks = 3;
  clock.advance(kTicks * 100ms);
  synsAtLearned += synsOfTicks(*peers[0], 2 * kTicks - synsAtLearned);
  EXPECT_GE(synsAtLearned, 2 * kTicks);
  EXPECT_LE(synsAtLearned, 2 * kTicks + 1) << "one extra SYN at most, from the first round";
  EXPECT_EQ(synsOfTicks(*peers[1], kTicks), kTicks);
  EXPECT_EQ(synsOfTicks(*peers[2], kTicks), kTicks);
  clock.advance(1s);
  ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
  auto got = run.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "punch to 3 candidates timed out");
  expectNoReadDeadline(*socket);

  // Any candidate's IP counts, and the pair may complete across candidates' ports.
  base::ManualClock clock2;
  auto second = std::async(std::launch::async, [&] { return PunchMulti(*socket, candidates, 5s, {.clock = &clock2}); });
  ASSERT_TRUE(receive(*peers[2]));
  ASSERT_TRUE(peers[2]->sendTo(kSyn, socket->localAddress()));
  ASSERT_TRUE(peers[2]->sendTo(kAck, socket->localAddress()));
  ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
  auto pair = second.get();
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(*pair, peers[2]->localAddress());
}

TEST(PunchMulti, OneCandidateIsPunchAndNoneFails) {
  base::ManualClock clock;
  auto socket = bindOn(kThisSide);
  auto peer = bindOn(kPeerSide);
  const std::vector<Address> one = {peer->localAddress()};
  auto run = std::async(std::launch::async, [&] { return PunchMulti(*socket, one, 1s, {.clock = &clock}); });
  ASSERT_TRUE(receive(*peer));
  ASSERT_TRUE(peer->sendTo(kAck, socket->localAddress()));
  settle();
  clock.advance(100ms);
  EXPECT_EQ(countOf(receiveAll(*peer, 100ms), kSyn), 1u);  // as Punch: no second SYN to the same text
  clock.advance(1s);
  ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
  auto got = run.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "punch to " + peer->localAddress().toString() + " timed out");

  auto none = PunchMulti(*socket, {}, 1s, {.clock = &clock});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "punch: no peer candidates");
}

TEST(PunchAwait, AnswersTheFirstSynFromAnyone) {
  base::ManualClock clock;
  auto socket = bindOn(kThisSide);
  auto stranger = bindOn("127.0.0.7");
  auto run = std::async(std::launch::async, [&] { return AwaitPeer(*socket, 2s, {.clock = &clock}); });
  ASSERT_TRUE(stranger->sendTo(kAck, socket->localAddress()));
  ASSERT_TRUE(stranger->sendTo(punchpeer::kSynLookalike, socket->localAddress()));
  settle();
  EXPECT_EQ(run.wait_for(0ms), std::future_status::timeout);
  ASSERT_TRUE(stranger->sendTo(kSyn, socket->localAddress()));
  ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
  auto got = run.get();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, stranger->localAddress());
  const auto answers = receiveAll(*stranger, 150ms);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].bytes, kAck);
  expectNoReadDeadline(*socket);

  auto timedOut = std::async(std::launch::async, [&] { return AwaitPeer(*socket, 2s, {.clock = &clock}); });
  settle();
  clock.advance(2s);
  ASSERT_EQ(timedOut.wait_for(kPatience), std::future_status::ready);
  auto failed = timedOut.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "no peer probe within 2s");
  expectNoReadDeadline(*socket);
}

// Two ends of this code punch each other at the same time, in real time.
TEST(PunchEnds, TwoEndsPunchEachOther) {
  auto mine = bindOn(kThisSide);
  auto theirs = bindOn(kPeerSide);
  auto other = std::async(std::launch::async, [&] { return Punch(*theirs, mine->localAddress(), 5s); });
  auto got = Punch(*mine, theirs->localAddress(), 5s);
  auto otherGot = other.get();
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_TRUE(otherGot) << otherGot.error().text();
  EXPECT_EQ(*got, theirs->localAddress());
  EXPECT_EQ(*otherGot, mine->localAddress());
}

// The reverse dial: the host probes first; AwaitPeer answers, then PunchAnswered completes toward
// it. The host then moves to a new port, and the punch follows to where the completing packet came
// from.
TEST(PunchEnds, ReverseDialAgainstAPeerThatMovesPort) {
  auto socket = bindOn(kThisSide);
  auto peer = punchpeer::PunchPeer::start({});
  ASSERT_TRUE(peer);
  (*peer)->sprayFirst({socket->localAddress()});
  auto first = AwaitPeer(*socket, 5s);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, (*peer)->address(0));
  ASSERT_TRUE(eventually([&] { return (*peer)->count(Packet::Ack) >= 1; }));
  ASSERT_TRUE((*peer)->hop());
  auto path = PunchAnswered(*socket, *first, 5s);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, (*peer)->address(1));
  // The new port got SYNs of ours once it had been heard from.
  ASSERT_TRUE(eventually([&] {
    const auto seen = (*peer)->seen();
    return std::any_of(seen.begin(), seen.end(), [](const punchpeer::Seen& s) { return s.socket == 1 && s.kind == Packet::Ack; });
  }));
}

// The reverse dial against a host whose own run is this code's Punch: its first SYN is answered by
// AwaitPeer, our first SYN completes its run, and from then on it sends ACKs only. The viewer's
// run counts the SYN it already answered and completes on the host's ACK; a run that waited for
// another SYN would time out whenever the round trip is shorter than the SYN period.
TEST(PunchEnds, ReverseDialCompletesOnTheExchangeItAnswered) {
  auto socket = bindOn(kThisSide);
  auto host = bindOn(kPeerSide);
  auto hostRun = std::async(std::launch::async, [&] { return Punch(*host, socket->localAddress(), 5s); });
  auto first = AwaitPeer(*socket, 5s);
  ASSERT_TRUE(first) << first.error().text();
  auto path = PunchAnswered(*socket, *first, 2s);
  auto hostPath = hostRun.get();
  ASSERT_TRUE(hostPath) << hostPath.error().text();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, host->localAddress());
  EXPECT_EQ(*hostPath, socket->localAddress());
}

// The test peer's spray ends as the host's punch does: once it has had an ACK and a SYN it sends 4
// more ACKs and no SYN after them.
TEST(PunchEnds, TheTestPeersSprayStopsOnceItsPunchCompletes) {
  auto socket = bindOn(kThisSide);
  auto peer = punchpeer::PunchPeer::start({});
  ASSERT_TRUE(peer);
  (*peer)->sprayFirst({socket->localAddress()}, 20ms);
  std::vector<uint8_t> buffer(kReadBuffer);
  const auto next = [&](base::Duration limit) -> std::optional<Packet> {
    socket->setReadDeadline(base::net::deadlineAfter(limit));
    auto got = socket->recvFrom(buffer);
    if (!got) return std::nullopt;
    return classify(std::span<const uint8_t>(buffer.data(), got->size)).kind;
  };
  ASSERT_EQ(next(kPatience), Packet::Syn);
  ASSERT_TRUE(socket->sendTo(kAck, (*peer)->address()));
  ASSERT_TRUE(socket->sendTo(kSyn, (*peer)->address()));
  ASSERT_TRUE(eventually([&] { return (*peer)->punchCompleted(); }));
  // What was in flight before the completion may still come; then ACKs only, for ten periods.
  int acksAfter = 0, synsAfter = 0;
  const auto quietFrom = std::chrono::steady_clock::now() + 60ms;
  for (int i = 0; i < 100; ++i) {
    auto kind = next(200ms);
    if (!kind) break;
    if (std::chrono::steady_clock::now() < quietFrom) continue;
    (*kind == Packet::Syn ? synsAfter : acksAfter) += 1;
  }
  EXPECT_EQ(synsAfter, 0);
  EXPECT_LE(acksAfter, 5);
}

}  // namespace
}  // namespace punch

namespace punch {
namespace {

using namespace punch::testing;

// A socket closed under a run ends it with the read's error instead of spinning to the deadline.
TEST(PunchEnds, ClosedSocketEndsTheRun) {
  base::ManualClock clock;  // never advanced: only the close can end the runs
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "Punch" : "AwaitPeer");
    auto socket = bindOn(kThisSide);
    auto peer = bindOn(kPeerSide);
    auto run = std::async(std::launch::async, [&] {
      return which == 0 ? Punch(*socket, peer->localAddress(), 5s, {.clock = &clock}) : AwaitPeer(*socket, 5s, {.clock = &clock});
    });
    settle();
    ASSERT_TRUE(socket->close());
    ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
    auto got = run.get();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(base::net::kErrClosed)) << got.error().text();
  }
}

}  // namespace
}  // namespace punch
