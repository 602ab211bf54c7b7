// The birthday punch: the decision's states, then whole calls with 24 sockets on 127.0.0.2
// against the independent birthday end of punchpeer on 127.0.0.3, and packet-level edge cases
// against raw sockets.
#include "punch/birthday.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "base/format.h"
#include "punch/birthday_decision.h"
#include "punch_helpers.h"
#include "punchpeer/birthday_peer.h"

using namespace std::chrono_literals;
using base::net::Address;
using base::net::UdpSocket;

namespace punch {
namespace {

using namespace punch::testing;

// Chosen with room on both sides, so that tests can form a nonce just above it, just below it or
// far away without wrapping around.
constexpr uint64_t kOurNonce = 0x5000000000000000ull;

// Makes the nonce predictable by replacing the random source, which matters because the higher
// nonce decides whose pair wins.
Options withNonce(uint64_t nonce, QuietLines* quiet = nullptr) {
  Options options;
  options.random = [nonce](size_t count) -> base::Result<std::string> {
    std::string bytes;
    // The most significant byte comes first, so 0x5000000000000000 is handed out as 0x50 followed
    // by seven zero bytes. The shift binds tighter than the mask. A request for more than eight
    // bytes would still get only eight.
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(nonce >> shift & 0xff));
    return bytes.substr(0, count);
  };
  if (quiet != nullptr) options.quiet = quiet->sink();
  return options;
}

std::vector<std::shared_ptr<UdpSocket>> socketsOn(const char* ip, size_t count) {
  std::vector<std::shared_ptr<UdpSocket>> sockets;
  for (size_t i = 0; i < count; ++i) sockets.push_back(bindOn(ip));
  return sockets;
}

// Keeps the order of the sockets, so an index into one list is valid in the other.
std::vector<Address> addressesOf(const std::vector<std::shared_ptr<UdpSocket>>& sockets) {
  std::vector<Address> all;
  for (const auto& socket : sockets) all.push_back(socket->localAddress());
  return all;
}

// Reads the kernel's count for this process from the Linux proc file system. The result is -1 when
// the line cannot be found.
int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

TEST(PunchBirthdayDecision, StatesAndReasons) {
  const auto a = Address::parse("198.51.100.7:5000").value();
  const auto b = Address::parse("198.51.100.7:6000").value();
  using Op = std::function<void(bdayDecision&)>;
  struct Case {
    const char* name;
    std::vector<Op> ops;
    // The state and the reason are both checked because one state can be reached for different
    // reasons: adopted is either peer or peer-outranked-ours.
    std::string_view state;
    std::string reason;
    bool raced;
    bool settled;
    bool announcing;
  };
  // Each operation checks its own return value as well, so a case tests every step on the way and
  // not just the final state. A first pair is taken, a second one is turned down.
  const Op propose = [&](bdayDecision& d) { EXPECT_TRUE(d.propose(1, a)); };
  const Op proposeAgain = [&](bdayDecision& d) { EXPECT_FALSE(d.propose(2, b)); };
  // Once we have proposed a pair, only a strictly higher nonce replaces it. One below ours or
  // equal to it is refused.
  const Op adoptHigher = [&](bdayDecision& d) { EXPECT_TRUE(d.adopt(3, b, kOurNonce + 1)); };
  const Op adoptLower = [&](bdayDecision& d) { EXPECT_FALSE(d.adopt(3, b, kOurNonce - 1)); };
  const Op adoptEqual = [&](bdayDecision& d) { EXPECT_FALSE(d.adopt(3, b, kOurNonce)); };
  // Nonce 1 is far below ours and is still accepted, because the nonces are compared only when we
  // have a pair of our own to defend.
  const Op adoptAny = [&](bdayDecision& d) { EXPECT_TRUE(d.adopt(3, b, 1)); };
  // Even the highest possible nonce is refused once the decision has been settled.
  const Op adoptLate = [&](bdayDecision& d) { EXPECT_FALSE(d.adopt(4, a, ~0ull)); };
  const Op confirmOwn = [](bdayDecision& d) { d.confirm(kOurNonce); };
  // An acknowledgement counts only if it carries our own nonce, so one meant for another
  // announcement leaves the proposal open.
  const Op confirmOther = [](bdayDecision& d) { d.confirm(kOurNonce + 7); };
  const Op stop = [](bdayDecision& d) { d.stop(); };
  // The three flags follow from the state. A pair exists in every state but searching and failed,
  // so raced is set there. Settled is set in the four final states, and there is something to
  // announce only while proposed. Stopping gives kept if we had proposed a pair and failed if
  // there was none.
  const Case cases[] = {
      {"start", {}, "searching", "", false, false, false},
      {"proposed", {propose, proposeAgain}, "proposed", "", true, false, true},
      {"adopted without a pair", {adoptAny}, "adopted", "peer", true, true, false},
      {"adopted over ours", {propose, adoptHigher}, "adopted", "peer-outranked-ours", true, true, false},
      {"lower WIN keeps ours", {propose, adoptLower}, "proposed", "", true, false, true},
      {"equal WIN keeps ours", {propose, adoptEqual}, "proposed", "", true, false, true},
      {"confirmed", {propose, confirmOwn}, "confirmed", "self", true, true, false},
      {"WINACK of another nonce", {propose, confirmOther}, "proposed", "", true, false, true},
      {"WINACK before a pair", {confirmOwn}, "searching", "", false, false, false},
      {"kept", {propose, stop}, "kept", "unacknowledged", true, true, false},
      {"failed", {stop}, "failed", "none", false, true, false},
      {"nothing leaves adopted", {adoptAny, confirmOwn, adoptLate, stop, proposeAgain}, "adopted", "peer", true, true, false},
      {"nothing leaves confirmed", {propose, confirmOwn, adoptLate, stop}, "confirmed", "self", true, true, false},
      {"nothing leaves kept", {propose, stop, confirmOwn, adoptLate}, "kept", "unacknowledged", true, true, false},
      {"nothing leaves failed", {stop, adoptLate, proposeAgain, confirmOwn}, "failed", "none", false, true, false},
  };
  for (const auto& c : cases) {
    // Attaches the case name to failures inside the operations too, which would otherwise point
    // only at the shared lambdas.
    SCOPED_TRACE(c.name);
    bdayDecision decision(kOurNonce, base::systemClock());
    for (const auto& op : c.ops) op(decision);
    EXPECT_EQ(decision.state(), c.state);
    EXPECT_EQ(decision.result().reason, c.reason);
    EXPECT_EQ(decision.raced.isSet(), c.raced);
    EXPECT_EQ(decision.settled.isSet(), c.settled);
    EXPECT_EQ(decision.announcing().has_value(), c.announcing);
  }
}

struct Settled {
  // This text is what a test reports when the peer could not be opened and the punch was never
  // started.
  base::Result<BirthdayPair> ours = base::fail("not run");
  punchpeer::BirthdayOutcome theirs;
  std::vector<Address> peerAddresses;
  base::Duration oursAfter{};
};

// 24 sockets of ours against a 4-socket birthday end with the given nonce.
Settled settle24(uint64_t peerNonce, QuietLines& quiet, std::vector<std::shared_ptr<UdpSocket>>& sockets,
                 bool dropWinAck = false) {
  Settled result;
  // The sockets are stored in the caller's vector because the tests look at the losing ones after
  // the call.
  sockets = socketsOn(kThisSide, 24);
  auto peer = punchpeer::BirthdayPeer::open({.sockets = 4});
  EXPECT_TRUE(peer);
  if (!peer) return result;
  // Taken before the run, in the peer's own order, so the socket index in its outcome can be
  // turned back into an address.
  result.peerAddresses = (*peer)->addresses();
  // Both ends have to run at the same time, so the peer gets a thread of its own while
  // PunchBirthday blocks this one. The references it captures stay valid because get() waits for
  // it before the function returns.
  auto theirs = std::async(std::launch::async, [&] {
    return (*peer)->run({.candidates = addressesOf(sockets), .nonce = peerNonce, .dropWinAck = dropWinAck, .timeout = 5s});
  });
  const auto start = std::chrono::steady_clock::now();
  result.ours = PunchBirthday(sockets, result.peerAddresses, 5s, withNonce(kOurNonce, &quiet));
  result.oursAfter = std::chrono::steady_clock::now() - start;
  result.theirs = theirs.get();
  return result;
}

// Checks agreement crosswise: the peer address we ended with is the socket the other end chose,
// and the address it ended with is our chosen socket.
void expectSamePair(const Settled& s) {
  ASSERT_TRUE(s.ours) << s.ours.error().text();
  EXPECT_EQ(s.ours->peer, s.peerAddresses.at(s.theirs.socket));
  EXPECT_EQ(s.theirs.peer, s.ours->socket->localAddress());
}

// After success the winner reads without a deadline; every other socket's read ends at once.
void expectWinnerAlone(const Settled& s, const std::vector<std::shared_ptr<UdpSocket>>& sockets) {
  ASSERT_TRUE(s.ours);
  for (const auto& socket : sockets) {
    // Compares the pointers, so the returned socket must be the very object from the input and not
    // another handle to the same port.
    if (socket == s.ours->socket) continue;
    expectReadDeadlinePassed(*socket);
  }
  expectNoReadDeadline(*s.ours->socket);
}

TEST(PunchBirthday, HigherPeerNonceOutranksOurs) {
  QuietLines quiet;
  std::vector<std::shared_ptr<UdpSocket>> sockets;
  // One above ours is enough, as any higher nonce outranks.
  const auto s = settle24(kOurNonce + 1, quiet, sockets);
  expectSamePair(s);
  EXPECT_EQ(s.theirs.reason, "self");
  // The peer announced, we adopted its pair and answered its WIN with four copies of the WINACK.
  EXPECT_EQ(s.theirs.winAcksReceived, 4u);
  // The reason is peer-outranked-ours and not plain peer, so our side already had a pair of its
  // own when the WIN arrived and gave it up.
  EXPECT_EQ(quiet.take(), std::vector<std::string>{"punch-wide: pair settled by=peer-outranked-ours sockets=24 candidates=4"});
  expectWinnerAlone(s, sockets);
}

TEST(PunchBirthday, LowerPeerNonceConfirmsOurs) {
  QuietLines quiet;
  std::vector<std::shared_ptr<UdpSocket>> sockets;
  const auto s = settle24(kOurNonce - 1, quiet, sockets);
  expectSamePair(s);
  // This outcome depends on the order in which packets arrive, so a failure prints how many WINs
  // came in and when each side decided.
  EXPECT_EQ(s.theirs.reason, "peer-outranked-ours") << "WINs the peer received: " << s.theirs.winsReceived << ", peer proposed after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(s.theirs.proposedAfter).count() << " ms, decided after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(s.theirs.decidedAfter).count() << " ms; ours returned after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(s.oursAfter).count() << " ms";
  // The mirror image of the case above: here the peer gives way and sends the four
  // acknowledgements, which settles our pair as by=self.
  EXPECT_EQ(s.theirs.winAcksSent, 4u);
  EXPECT_EQ(quiet.take(), std::vector<std::string>{"punch-wide: pair settled by=self sockets=24 candidates=4"});
  expectWinnerAlone(s, sockets);
}

TEST(PunchBirthday, EqualNoncesKeepTheirOwnPairs) {
  QuietLines quiet;
  std::vector<std::shared_ptr<UdpSocket>> sockets;
  // With equal nonces neither WIN outranks the other, so neither side sends an acknowledgement and
  // each keeps what it proposed. The two pairs may differ, which is why they are not compared
  // here.
  const auto s = settle24(kOurNonce, quiet, sockets);
  ASSERT_TRUE(s.ours) << s.ours.error().text();
  EXPECT_EQ(s.theirs.reason, "unacknowledged");
  EXPECT_EQ(s.theirs.winAcksSent, 0u);
  EXPECT_EQ(quiet.take(), std::vector<std::string>{"punch-wide: pair settled by=unacknowledged sockets=24 candidates=4"});
  expectWinnerAlone(s, sockets);
}

TEST(PunchBirthday, DroppedWinAckLeavesOursUnacknowledged) {
  QuietLines quiet;
  std::vector<std::shared_ptr<UdpSocket>> sockets;
  // The peer still adopts our pair and only the acknowledgement is missing. Both ends therefore
  // hold the same pair although ours is settled as unacknowledged.
  const auto s = settle24(kOurNonce - 1, quiet, sockets, /*dropWinAck=*/true);
  expectSamePair(s);
  EXPECT_EQ(s.theirs.reason, "peer-outranked-ours");
  EXPECT_EQ(quiet.take(), std::vector<std::string>{"punch-wide: pair settled by=unacknowledged sockets=24 candidates=4"});
}

TEST(PunchBirthday, NoPathAndNoInput) {
  auto sockets = socketsOn(kThisSide, 24);
  // These sockets are bound but never read or answered during the call, so the packets pile up in
  // them and can be counted afterwards.
  auto silent = socketsOn(kPeerSide, 3);
  const auto threadsBefore = threadCount();
  base::ScaledClock fast(4);  // 2 s of time-out in half a second
  auto options = withNonce(kOurNonce);
  options.clock = &fast;
  auto got = PunchBirthday(sockets, addressesOf(silent), 2s, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "birthday punch: no path from 24 sockets to 3 candidates");
  EXPECT_EQ(threadCount(), threadsBefore);  // every task has ended
  // One packet from each of the 24 sockets would make exactly 24, so more than that shows the
  // spraying was repeated.
  EXPECT_GT(receiveAll(*silent[0], 50ms).size(), 24u);  // it did spray

  const std::vector<std::shared_ptr<UdpSocket>> none;
  const std::vector<Address> nobody;
  const auto start = std::chrono::steady_clock::now();
  // Missing input is reported before any waiting: both calls have a time-out of 10 s and yet
  // together must return within one.
  for (const auto& result : {PunchBirthday(none, addressesOf(silent), 10s), PunchBirthday(sockets, nobody, 10s)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "birthday punch: need sockets and peers");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// Packet-level cases against raw peer sockets, with a short announcing window.
class PunchBirthdayWire : public ::testing::Test {
 protected:
  Options options(QuietLines* quiet = nullptr) {
    auto o = withNonce(kOurNonce, quiet);
    // A cap of four sources lets a test go past it with five peer sockets.
    o.intervals.sourcesPerSocket = 4;
    return o;
  }
};

TEST_F(PunchBirthdayWire, SynAndAckFromDifferentPortsFormNoPair) {
  auto ours = socketsOn(kThisSide, 1);
  auto a = bindOn(kPeerSide);
  auto b = bindOn(kPeerSide);
  auto run = std::async(std::launch::async, [&] {
    return PunchBirthday(ours, std::vector<Address>{a->localAddress()}, 600ms, options());
  });
  // Waiting for the first packet makes sure the call is running before the answers are sent.
  ASSERT_TRUE(receive(*a));
  ASSERT_TRUE(a->sendTo(kSyn, ours[0]->localAddress()));
  // The ACK comes from another port than the SYN. Each half is valid alone, but a pair needs both
  // from the same source address, so the call runs into its time-out.
  ASSERT_TRUE(b->sendTo(kAck, ours[0]->localAddress()));
  auto got = run.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "birthday punch: no path from 1 sockets to 1 candidates");

  // Both from one port do form it, kept without agreement after the window.
  QuietLines quiet;
  // The same socket is used again, so this call also has to work after an earlier one on that
  // socket has ended without a pair.
  auto again = std::async(std::launch::async, [&] {
    return PunchBirthday(ours, std::vector<Address>{a->localAddress()}, 5s, options(&quiet));
  });
  ASSERT_TRUE(eventually([&] { return receive(*a, 100ms).has_value(); }));
  ASSERT_TRUE(a->sendTo(kSyn, ours[0]->localAddress()));
  ASSERT_TRUE(a->sendTo(kAck, ours[0]->localAddress()));
  auto pair = again.get();
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(pair->peer, a->localAddress());
  EXPECT_EQ(quiet.take(), std::vector<std::string>{"punch-wide: pair settled by=unacknowledged sockets=1 candidates=1"});
}

// The source cap applies to SYN and ACK only: a WIN from a source beyond it is still adopted.
TEST_F(PunchBirthdayWire, WinFromBeyondTheSourceCapIsHandled) {
  auto ours = socketsOn(kThisSide, 1);
  // As many as the cap allows. Only the first is passed as a candidate, the other three become
  // known by sending a SYN.
  auto fillers = socketsOn(kPeerSide, 4);
  auto late = bindOn(kPeerSide);
  QuietLines quiet;
  auto run = std::async(std::launch::async, [&] {
    return PunchBirthday(ours, std::vector<Address>{fillers[0]->localAddress()}, 5s, options(&quiet));
  });
  ASSERT_TRUE(receive(*fillers[0]));
  for (auto& filler : fillers) ASSERT_TRUE(filler->sendTo(kSyn, ours[0]->localAddress()));
  for (auto& filler : fillers) ASSERT_TRUE(receive(*filler));  // each got its ACK: all four are tracked
  // The fifth source's SYN and ACK are ignored: no ACK back, no pair.
  ASSERT_TRUE(late->sendTo(kSyn, ours[0]->localAddress()));
  ASSERT_TRUE(late->sendTo(kAck, ours[0]->localAddress()));
  EXPECT_FALSE(receive(*late, 200ms));
  // Lower than our nonce, yet it is adopted, since our side has no pair that it would have to
  // outrank.
  const uint64_t theirNonce = 3;
  ASSERT_TRUE(late->sendTo(winPacket(theirNonce), ours[0]->localAddress()));
  auto pair = run.get();
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(pair->peer, late->localAddress());
  EXPECT_EQ(quiet.take(), std::vector<std::string>{"punch-wide: pair settled by=peer sockets=1 candidates=1"});
  const auto answers = receiveAll(*late, 150ms);
  // A single WIN is answered with four WINACKs, so that losing one does not leave the announcing
  // side without an answer. Each carries the nonce from the WIN, not ours.
  EXPECT_EQ(answers.size(), 4u);
  for (const auto& answer : answers) EXPECT_EQ(answer.bytes, winAckPacket(theirNonce));
}

// The announcer speaks only through the chosen socket, every 50 ms for 700 ms, and stops; a
// WINACK with another nonce does not confirm.
TEST_F(PunchBirthdayWire, AnnouncesThroughTheChosenSocketFor700ms) {
  // The answers go to the middle of three sockets, so code that simply returned the first or the
  // last one would fail.
  auto ours = socketsOn(kThisSide, 3);
  auto peer = bindOn(kPeerSide);
  QuietLines quiet;
  auto run = std::async(std::launch::async, [&] {
    return PunchBirthday(ours, std::vector<Address>{peer->localAddress()}, 5s, options(&quiet));
  });
  ASSERT_TRUE(receive(*peer));
  ASSERT_TRUE(peer->sendTo(kSyn, ours[1]->localAddress()));
  ASSERT_TRUE(peer->sendTo(kAck, ours[1]->localAddress()));
  // The nonce is one too high. If it were taken as a confirmation, the call would end early with
  // by=self instead of announcing for the whole window.
  ASSERT_TRUE(peer->sendTo(winAckPacket(kOurNonce + 1), ours[1]->localAddress()));
  std::vector<Received> all;
  std::vector<std::chrono::steady_clock::time_point> winTimes;
  const auto until = std::chrono::steady_clock::now() + kPatience;
  // Reads while the call is still running so that arrival times can be noted. The second condition
  // keeps a call that never returns from holding the loop forever.
  while (run.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < until) {
    // The wait is shorter than the 50 ms between announcements, so the loop notices the end of the
    // call soon after it happens.
    auto one = receive(*peer, 20ms);
    if (!one) continue;
    if (one->bytes == winPacket(kOurNonce)) winTimes.push_back(std::chrono::steady_clock::now());
    all.push_back(*one);
  }
  auto pair = run.get();
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(pair->socket, ours[1]);
  EXPECT_EQ(quiet.take(), std::vector<std::string>{"punch-wide: pair settled by=unacknowledged sockets=3 candidates=1"});
  // The spray uses all three sockets, so other packets may come from anywhere. Only the WINs are
  // tied to the chosen one.
  for (const auto& r : all) {
    if (r.bytes == winPacket(kOurNonce)) {
      EXPECT_EQ(r.from, ours[1]->localAddress());
    }
  }
  // 700 ms at one WIN every 50 ms is about 14. The limits of 10 and 16 leave room for scheduling
  // delays but still catch a single burst or a much faster rhythm.
  ASSERT_GE(winTimes.size(), 10u);
  EXPECT_LE(winTimes.size(), 16u);
  // Fourteen sends have thirteen gaps, about 650 ms from first to last. The upper limit is wide
  // because a busy machine can stretch the gaps.
  EXPECT_GE(winTimes.back() - winTimes.front(), 500ms);
  EXPECT_LE(winTimes.back() - winTimes.front(), 1500ms);
  for (const auto& r : receiveAll(*peer, 200ms)) EXPECT_NE(r.bytes, winPacket(kOurNonce)) << "announced after the call";
}

}  // namespace
}  // namespace punch
