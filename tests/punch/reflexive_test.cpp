// Reflexive, DetectNAT, DetectNATStable and SeqPredict against the fake reflector on 127.0.0.4,
// from sockets on 127.0.0.2; the resend timing runs on a virtual clock.
#include "punch/reflexive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/format.h"
#include "base/net/errors.h"
#include "fakereflector/fake_reflector.h"
#include "punch_helpers.h"

using namespace std::chrono_literals;
using base::net::Address;
using fakereflector::FakeReflector;
using fakereflector::ReflectorMode;
using fakereflector::ReflectorOptions;

namespace punch {
namespace {

using namespace punch::testing;

// Runs the reflexive-address calls against a fake reflector whose mode decides how it answers, and
// checks both the returned value and the traffic the reflector counted. Each networked test starts
// its own reflector, binds a local socket, makes the call and then compares probe counts, error
// text or the verdict. Timing is driven by the clock passed in the options: a manual clock stands
// still until the test moves it, and a scaled clock shortens real waits. The port prediction cases
// at the end use no sockets, only lists of addresses.
std::unique_ptr<FakeReflector> startReflector(ReflectorOptions options = {}) {
  auto reflector = FakeReflector::start(std::move(options));
  // ASSERT macros need a function returning void, so a failed start is recorded with EXPECT and
  // null is returned; callers must check the pointer before using it.
  EXPECT_TRUE(reflector) << (reflector ? "" : reflector.error().text());
  return reflector ? std::move(*reflector) : nullptr;
}

TEST(PunchReflexive, ReadsTheAnswersAddress) {
  struct Case {
    const char* name;
    // With nullopt the reflector reports the source it saw; otherwise it sends this text, which
    // need not match the real socket.
    std::optional<std::string> fixedText;
    bool lineEnd;
    std::string expected;  // empty: the socket's own address
  };
  const Case cases[] = {
      {"seen source", std::nullopt, false, ""},
      {"seen source with CR LF", std::nullopt, true, ""},
      {"IPv4 with CR LF", "127.0.0.2:5000", true, "127.0.0.2:5000"},
      {"blanks around", "  127.0.0.2:5000 \t", false, "127.0.0.2:5000"},
      {"IPv6 in brackets", "[::1]:5000", false, "[::1]:5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reflector = startReflector({.lineEnd = c.lineEnd, .fixedText = c.fixedText});
    ASSERT_TRUE(reflector);
    auto socket = bindOn(kThisSide);
    auto got = Reflexive(*socket, reflector->address(), 5s);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->toString(), c.expected.empty() ? socket->localAddress().toString() : c.expected);
    // The socket itself is IPv4, so an IPv6 family here can only have come from the answer's text.
    if (c.expected.find('[') != std::string::npos) {
      EXPECT_EQ(got->family(), base::net::Family::IPv6);
    }
  }
}

// A reflector written in its IPv4-mapped form matches the answers of the plain address.
TEST(PunchReflexive, MappedReflectorAddressMatchesPlainAnswers) {
  auto reflector = startReflector();
  ASSERT_TRUE(reflector);
  auto socket = bindOn(kThisSide);
  // The reflector's port is known only once it runs, so the mapped form is built from it here.
  const auto mapped = Address::parse(base::format("[::ffff:127.0.0.4]:%d", reflector->address().port())).value();
  // If parsing folded the mapped form into plain IPv4, the call below would compare like with like
  // and prove nothing.
  ASSERT_TRUE(mapped.isIPv4Mapped());
  auto got = Reflexive(*socket, mapped, 5s);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, socket->localAddress());
}

// Answers from another port of the reflector's IP are skipped; the probe goes again each 400 ms
// of the clock, and the time-out names the reflector. The read deadline is gone afterwards.
TEST(PunchReflexive, IgnoresAnotherPortAndProbesAgainEvery400ms) {
  auto reflector = startReflector({.mode = ReflectorMode::AnswerFromOtherPort});
  ASSERT_TRUE(reflector);
  base::ManualClock clock;
  auto socket = bindOn(kThisSide);
  // The call blocks until the virtual deadline, so it runs on another thread while this one moves
  // the clock.
  auto run = std::async(std::launch::async, [&] { return Reflexive(*socket, reflector->address(), 1s, {.clock = &clock}); });
  // Waiting for the answer, not just the probe, makes sure a wrong-port datagram has been sent
  // before the count is checked.
  ASSERT_TRUE(eventually([&] { return reflector->answers(0) == 1; }));
  std::this_thread::sleep_for(60ms);  // many polls of the virtual clock, no time passed on it
  EXPECT_EQ(reflector->probes(0), 1u);
  // Stops 1 ms short of the resend interval, so the count must still be one; the next 1 ms step
  // reaches 400 ms and brings the second probe.
  clock.advance(399ms);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(reflector->probes(0), 1u);
  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return reflector->probes(0) == 2; }));
  clock.advance(400ms);
  ASSERT_TRUE(eventually([&] { return reflector->probes(0) == 3; }));
  // The clock now stands at 399 + 1 + 400 + 400 = 1200 ms. A fourth probe would be due at this
  // moment too, so the final count of three shows that the deadline wins over the resend.
  clock.advance(400ms);  // past the 1 s deadline
  ASSERT_EQ(run.wait_for(kPatience), std::future_status::ready);
  auto got = run.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "no reflexive reply from " + reflector->address().toString());
  EXPECT_EQ(reflector->probes(0), 3u);
  expectNoReadDeadline(*socket);
}

// An answer from the right address with unreadable text is final: it is reported with the parse
// error as its cause, and no further probe is sent.
TEST(PunchReflexive, BadAnswerEndsAtOnce) {
  auto reflector = startReflector({.mode = ReflectorMode::BadText});
  ASSERT_TRUE(reflector);
  base::ManualClock clock;  // never advanced: only an answer can end the call
  auto socket = bindOn(kThisSide);
  auto got = Reflexive(*socket, reflector->address(), 5s, {.clock = &clock});
  ASSERT_FALSE(got);
  // rfind with position 0 matches only at the start, so this checks a prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(got.error().text().rfind("bad reflexive reply \"QVRPUNCH nonsense\": address nonsense", 0), 0u)
      << got.error().text();
  ASSERT_NE(got.error().cause(), nullptr);
  EXPECT_EQ(reflector->probes(0), 1u);
}

// A deadline left behind would make a later read on the same socket time out, so it must be
// cleared on success as well as on time-out.
TEST(PunchReflexive, SuccessClearsTheReadDeadline) {
  auto reflector = startReflector();
  ASSERT_TRUE(reflector);
  base::ManualClock clock;
  auto socket = bindOn(kThisSide);
  ASSERT_TRUE(Reflexive(*socket, reflector->address(), 5s, {.clock = &clock}));
  expectNoReadDeadline(*socket);
}

// The socket is closed beforehand and the clock never moves, so the call can return only by
// passing on the send error instead of waiting for a resend or the deadline.
TEST(PunchReflexive, SendErrorReturnsAtOnce) {
  base::ManualClock clock;
  auto socket = bindOn(kThisSide);
  ASSERT_TRUE(socket->close());
  auto got = Reflexive(*socket, Address::parse("127.0.0.4:9153").value(), 5s, {.clock = &clock});
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(base::net::kErrClosed)) << got.error().text();
}

// The first address decides whether there is a verdict at all: silence, a wrong port or bad text
// there gives NoAnswer. If only the second fails, the result is Unknown; with both answers, the
// two mappings are compared.
TEST(PunchReflexive, DetectNATPerMode) {
  struct Case {
    ReflectorMode mode;
    NatKind expected;
  };
  const Case cases[] = {
      {ReflectorMode::SameMapping, NatKind::SameMapping},
      {ReflectorMode::MappingPerDestination, NatKind::DifferentMapping},
      {ReflectorMode::SecondPortSilent, NatKind::Unknown},
      {ReflectorMode::Silent, NatKind::NoAnswer},
      {ReflectorMode::AnswerFromOtherPort, NatKind::NoAnswer},
      {ReflectorMode::BadText, NatKind::NoAnswer},
  };
  base::ScaledClock fast(10);  // a second of time-out in a tenth
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto reflector = startReflector({.mode = c.mode});
    ASSERT_TRUE(reflector);
    auto socket = bindOn(kThisSide);
    EXPECT_EQ(DetectNAT(*socket, reflector->address(), reflector->secondAddress(), 1s, {.clock = &fast}), c.expected);
  }
  // No second address: unknown, once the first answered.
  auto reflector = startReflector();
  ASSERT_TRUE(reflector);
  auto socket = bindOn(kThisSide);
  EXPECT_EQ(DetectNAT(*socket, reflector->address(), Address(), 1s, {.clock = &fast}), NatKind::Unknown);
}

// A DifferentMapping verdict is tried once more on a fresh socket, and the second verdict stands;
// any other result is returned after one socket.
TEST(PunchReflexive, DetectNATStableRetriesOnlyADifferentMapping) {
  struct Case {
    const char* name;
    ReflectorMode mode;
    NatKind expected;
    int sockets;
  };
  const Case cases[] = {
      {"second port silent", ReflectorMode::SecondPortSilent, NatKind::Unknown, 1},
      {"different, then same", ReflectorMode::DifferentFirstSourceOnly, NatKind::SameMapping, 2},
      {"different twice", ReflectorMode::MappingPerDestination, NatKind::DifferentMapping, 2},
      {"same", ReflectorMode::SameMapping, NatKind::SameMapping, 1},
      {"silent", ReflectorMode::Silent, NatKind::NoAnswer, 1},
  };
  base::ScaledClock fast(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reflector = startReflector({.mode = c.mode});
    ASSERT_TRUE(reflector);
    // Counts the opener's calls, which shows whether a second round took place.
    int opened = 0;
    const SocketOpener open = [&]() -> base::Result<std::unique_ptr<base::net::UdpSocket>> {
      ++opened;
      return base::net::UdpSocket::bind(Address::parseIp(kThisSide).value());
    };
    EXPECT_EQ(DetectNATStable(reflector->address(), 1s, {.clock = &fast}, open), c.expected);
    EXPECT_EQ(opened, c.sockets);
  }
  // An opener that fails gives Unknown after a single try, and no reflector is needed because
  // there is no socket to probe from.
  int tries = 0;
  const SocketOpener refuse = [&]() -> base::Result<std::unique_ptr<base::net::UdpSocket>> {
    ++tries;
    return base::fail("no socket");
  };
  EXPECT_EQ(DetectNATStable(Address::parse("127.0.0.4:9153").value(), 1s, {}, refuse), NatKind::Unknown);
  EXPECT_EQ(tries, 1);
}

// Predicted ports follow the highest one observed, whatever the input order: 40000, 40003 and
// 40010 with n = 3 give 40011 to 40013. Two observations may lie 16 apart but not 17. Nothing is
// predicted from fewer than two addresses, from differing IPs or for n of zero or less, and the
// list is cut at 65535 rather than wrapping.
TEST(PunchReflexive, SeqPredict) {
  const auto at = [](const char* ip, int port) { return Address::parseIp(ip, static_cast<uint16_t>(port)).value(); };
  const int p = 40000;
  struct Case {
    const char* name;
    std::vector<Address> observed;
    int n;
    std::vector<int> ports;  // expected, on the first observed IP
  };
  const Case cases[] = {
      {"p, p+3, p+10", {at("198.51.100.7", p), at("198.51.100.7", p + 3), at("198.51.100.7", p + 10)}, 3,
       {p + 11, p + 12, p + 13}},
      {"unsorted", {at("198.51.100.7", p + 10), at("198.51.100.7", p)}, 2, {p + 11, p + 12}},
      {"spread 17 of 2", {at("198.51.100.7", p), at("198.51.100.7", p + 17)}, 3, {}},
      {"spread 16 of 2", {at("198.51.100.7", p), at("198.51.100.7", p + 16)}, 2, {p + 17, p + 18}},
      {"top of the range", {at("198.51.100.7", 65530), at("198.51.100.7", 65534)}, 3, {65535}},
      {"two IPs", {at("198.51.100.7", p), at("198.51.100.8", p + 1)}, 3, {}},
      {"one address", {at("198.51.100.7", p)}, 3, {}},
      {"none", {}, 3, {}},
      {"n = 0", {at("198.51.100.7", p), at("198.51.100.7", p + 1)}, 0, {}},
      {"n < 0", {at("198.51.100.7", p), at("198.51.100.7", p + 1)}, -2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Address> expected;
    // front() is reached only when ports are expected, so the case with no observations never
    // calls it on an empty vector.
    for (int port : c.ports) expected.push_back(c.observed.front().withPort(static_cast<uint16_t>(port)));
    EXPECT_EQ(SeqPredict(c.observed, c.n), expected);
  }
}

}  // namespace
}  // namespace punch
