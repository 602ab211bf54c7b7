// The punched paths against a fake relay that brokers punches and a fake host that punches back
// on loopback: what each path offers the host, the links they open, their kinds, their limits,
// and that nothing they opened stays open when they fail.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>

#include "base/build_settings.h"
#include "app_fixture.h"
#include "p2p_fixture.h"
#include "punch/candidates.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

// The device, control and id values set here come back in the punch request, and the forward punch
// test compares them there, so a change has to be made in both places.
p2pTarget targetFor(std::string id = kP2PHostID) {
  p2pTarget target;
  target.id = std::move(id);
  target.device = "viewer-test";
  target.control = true;
  target.link.quiet = [](std::string_view) {};
  return target;
}

// Gives an empty list when the value is no array, so a missing eps shows up as a size or list
// mismatch. An entry that is not text becomes a marker instead of being skipped or throwing, which
// keeps the count and the positions true.
std::vector<std::string> textsOf(const base::Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) out.push_back(entry.is_string() ? entry.get<std::string>() : "<not text>");
  return out;
}

// The link keys with the host's key: the host served it as a session of its own.
void expectKeys(client& link, fakehost::FakeHost& host) {
  // A failed ASSERT leaves only this helper, not the test that called it; the wait for the host
  // and the close are then skipped.
  ASSERT_TRUE(link.handshakeE2E(base::build::kBuiltinE2EKey));
  // The host logs the handshake on its own side, possibly after the viewer's call has returned, so
  // the entry is waited for rather than read once.
  EXPECT_TRUE(host.log().waitFor([](const fakehost::LogEntry& entry) { return entry.event == "handshake"; }, 10s).has_value());
  link.close();
}

TEST(PunchKindTest, LanPeersAreMarkedAndIPv6PunchNever) {
  struct Case {
    const char* peer;
    std::string_view base;
    const char* kind;
  };
  const Case cases[] = {
      {"10.0.0.5", kPathHolePunch, "hole-punch (LAN)"},
      {"192.168.1.5", kPathReverse, "reverse (LAN)"},
      {"172.16.3.4", kPathBirthday, "birthday-punch (LAN)"},
      {"fd00::5", kPathHolePunch, "hole-punch (LAN)"},
      {"fe80::5", kPathReverse, "reverse (LAN)"},
      {"169.254.3.3", kPathHolePunch, "hole-punch (LAN)"},
      {"::ffff:10.0.0.5", kPathHolePunch, "hole-punch (LAN)"},
      {"198.51.100.7", kPathHolePunch, "hole-punch"},
      {"172.32.0.1", kPathBirthday, "birthday-punch"},
      {"2001:db8::7", kPathReverse, "reverse"},
      {"10.0.0.5", kPathIPv6Punch, "IPv6-punch"},
      {"fe80::5", kPathIPv6Punch, "IPv6-punch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(punchKind(base::net::Address::parseIp(c.peer, 4000).value(), c.base), c.kind) << c.peer << " " << c.base;
  }
}

TEST(StickyChoiceTest, OnlyThePeerToPeerKindsAreTriedAgain) {
  struct Case {
    std::string_view remembered;
    bool ownIPv6;
    stickyPath path;
    const char* status;
  };
  // The remembered text is a kind as punchKind writes it. Of the marked kinds only "hole-punch
  // (LAN)" leads to another try; "reverse (LAN)" and "birthday-punch (LAN)" give None.
  // "IPv6-punch" counts only while the viewer has an IPv6 address of its own, and None comes with
  // an empty status.
  const Case cases[] = {
      {"reverse", false, stickyPath::Reverse, "reverse-dialing (last known path)…"},
      {"IPv6-punch", true, stickyPath::IPv6, "IPv6-punching (last known path)…"},
      {"IPv6-punch", false, stickyPath::None, ""},
      {"hole-punch", false, stickyPath::Punch, "hole-punching (last known path)…"},
      {"hole-punch (LAN)", false, stickyPath::Punch, "hole-punching (last known path)…"},
      {"birthday-punch", false, stickyPath::Birthday, "birthday-punching (last known path)…"},
      {"LAN", true, stickyPath::None, ""},
      {"reverse (LAN)", true, stickyPath::None, ""},
      {"birthday-punch (LAN)", true, stickyPath::None, ""},
      {"public-IP", true, stickyPath::None, ""},
      {"", true, stickyPath::None, ""},
  };
  for (const Case& c : cases) {
    const stickyChoice choice = stickyChoiceFor(c.remembered, c.ownIPv6);
    EXPECT_EQ(choice.path, c.path) << c.remembered;
    EXPECT_EQ(choice.status, c.status) << c.remembered;
  }
}

class P2PDialTest : public ::testing::Test {
 protected:
  // Runs after the test body has returned, so its P2PWorld and link are already gone. Waiting here
  // keeps background work of one test from running on into the next, where it could disturb the
  // socket counts.
  void TearDown() override { EXPECT_TRUE(base::waitForBackgroundTasks(20s)); }
};

TEST_F(P2PDialTest, ForwardPunchOffersItsEndpointsAndKeysWithTheHost) {
  // The same dial runs twice in a new world each time; only the router's answer about its external
  // address differs, and with it one entry of the offered list.
  for (const bool routable : {true, false}) {
    SCOPED_TRACE(routable ? "the router's address is public" : "the router's address is not routable");
    P2PWorld world;
    world.router.routable = routable;
    auto link = tryPunch(targetFor(), world.options());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->pathKind(), "hole-punch");
    EXPECT_FALSE(link->reverse());
    EXPECT_EQ(world.router.limitedCalls.load(), 1) << "the forward punch maps with a time limit";

    const auto asked = world.requestsOf("punch");
    ASSERT_EQ(asked.size(), 1u);
    const std::string ep = asked[0].value("ep", "");
    // Parsed so that the port can be reused below: nothing translates ports on loopback, so the
    // port the reflector saw is the socket's own.
    auto reflexive = base::net::Address::parse(ep);
    ASSERT_TRUE(reflexive) << ep;
    EXPECT_EQ(reflexive->ip(), "127.0.0.2") << "the public address as the reflector saw the socket";
    std::vector<std::string> expected{ep};
    if (routable) expected.push_back(std::string(kRouterExternal) + ":" + std::to_string(kRouterPort));
    expected.push_back("192.168.1.20:" + std::to_string(reflexive->port()));
    EXPECT_EQ(textsOf(asked[0]["eps"]), expected);
    EXPECT_EQ(asked[0].value("target", ""), kP2PHostID);
    EXPECT_EQ(asked[0].value("device", ""), "viewer-test");
    EXPECT_TRUE(asked[0].value("control", false));
    // The IPv6 and birthday punches send the same "punch" role and are told apart by these two
    // flags, so a plain forward punch must carry neither.
    EXPECT_FALSE(asked[0].contains("v6"));
    EXPECT_FALSE(asked[0].contains("wide"));
    ASSERT_TRUE(world.attached->punches());
    EXPECT_EQ(world.attached->punches()->asks().at(0).variant, "forward");
    expectKeys(*link, *world.host);
  }
}

TEST_F(P2PDialTest, ReverseDialKeepsItsRelayConnectionUntilItReturns) {
  P2PWorld world;
  std::atomic<bool> done{false};
  std::atomic<size_t> openWhileDialling{0};
  // Samples the relay about once a millisecond while the dial runs and keeps the highest count.
  // The bound on the loop ends the thread even if done were not set. Only this thread writes the
  // maximum, so the separate load and store lose nothing.
  std::thread watcher([&] {
    for (int i = 0; i < 20000 && !done.load(); ++i) {
      openWhileDialling.store(std::max(openWhileDialling.load(), world.relay.openPunchSignals()));
      std::this_thread::sleep_for(1ms);
    }
  });
  // No ASSERT may stand between the start of the watcher and its join: returning early would
  // destroy a joinable thread, which terminates the program. The link is therefore checked only
  // after the join.
  auto link = tryReverseDial(targetFor(), world.options());
  done.store(true);
  watcher.join();
  ASSERT_TRUE(link);
  EXPECT_EQ(link->pathKind(), "reverse");
  EXPECT_TRUE(link->reverse());
  EXPECT_EQ(world.router.unlimitedCalls.load(), 1) << "the reverse dial maps without a limit of its own";
  // Exactly one means both that the connection was seen open during the dial and that no sample
  // found two.
  EXPECT_EQ(openWhileDialling.load(), 1u);
  EXPECT_TRUE(eventually([&] { return world.relay.openPunchSignals() == 0; })) << "closed when the dial returned";

  const auto asked = world.requestsOf("rdial");
  ASSERT_EQ(asked.size(), 1u);
  const auto eps = textsOf(asked[0]["eps"]);
  ASSERT_FALSE(eps.empty());
  EXPECT_EQ(asked[0].value("ep", ""), eps.front()) << "ep is the first of the list";
  expectKeys(*link, *world.host);
}

TEST_F(P2PDialTest, BirthdayPunchLeavesOnlyTheWinningSocketOpen) {
  fakehost::PunchOptions punches;
  punches.wideSockets = 3;
  punches.wideNonce = 99;
  P2PWorld world(punches);
  ASSERT_EQ(udpSocketsOn("127.0.0.2"), 0u);
  auto link = tryPunchBirthday(targetFor(), world.options());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->pathKind(), "birthday-punch");
  // The viewer's sockets are the ones on 127.0.0.2: the session's is left, the other 23 closed.
  EXPECT_EQ(udpSocketsOn("127.0.0.2"), 1u);

  const auto asked = world.requestsOf("punch");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].value("wide", false));
  // With no prediction at all the list still holds 24 + 1 = 25 entries, the lower bound checked
  // below; with all 64 it would hold 89.
  const auto eps = textsOf(asked[0]["eps"]);
  // 24 public addresses, then up to 64 predictions, then the LAN address at the first port.
  ASSERT_GE(eps.size(), 25u);
  EXPECT_EQ(asked[0].value("ep", ""), eps.front());
  EXPECT_TRUE(eps.back().starts_with("192.168.1.20:")) << eps.back();
  expectKeys(*link, *world.host);
}

TEST_F(P2PDialTest, IPv6PunchOffersTheOwnGlobalAddresses) {
  P2PWorld world;
  // Only the request is of interest here, so the relay refuses it and the dial ends without a host
  // having to punch over IPv6.
  world.relay.setPunchReply(fakerelay::PunchReply::Error);
  p2pDialOptions options = world.options();
  // Of the three only 2001:db8::1 counts as global: the first is IPv4 and fd00::9 is a unique
  // local address.
  options.interfaces = lanInterfaces({"192.168.1.20", "2001:db8::1", "fd00::9"});
  EXPECT_TRUE(ownGlobalIPv6(options));
  EXPECT_FALSE(tryPunchIPv6(targetFor(), options)) << "the relay refused";
  const auto asked = world.requestsOf("punch");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].value("v6", false));
  const auto eps = textsOf(asked[0]["eps"]);
  ASSERT_EQ(eps.size(), 1u) << "only the global address";
  EXPECT_TRUE(eps[0].starts_with("[2001:db8::1]:")) << eps[0];

  options.interfaces = lanInterfaces({"192.168.1.20", "fd00::9"});
  EXPECT_FALSE(ownGlobalIPv6(options));
  EXPECT_FALSE(tryPunchIPv6(targetFor(), options));
  // The same world is used for both halves, so the one request counted is still that of the first
  // dial.
  EXPECT_EQ(world.requestsOf("punch").size(), 1u) << "no own global IPv6 address: nothing asked";
}

TEST_F(P2PDialTest, TheWaitForTheHostsAnswerEndsAsTheRelaySays) {
  struct Case {
    const char* name;
    fakerelay::PunchReply reply;
    base::Duration limit;
    bool endsAtOnce;
  };
  // The first two cases get a long limit that must not be used up, the last a short one that must
  // be. For the silent relay the dial has to take between 1.5 s and 9.5 s.
  const Case cases[] = {
      {"error", fakerelay::PunchReply::Error, 20s, true},
      {"host-offline", fakerelay::PunchReply::HostOffline, 20s, true},
      {"no answer", fakerelay::PunchReply::Silent, 1500ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P2PWorld world;
    world.relay.setPunchReply(c.reply);
    p2pDialOptions options = world.options();
    options.limits.punchAnswer = c.limit;
    // The clock covers the whole dial, with the reflector probe before the request, which is why
    // the upper bounds leave several seconds of room.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(tryPunch(targetFor(), options));
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.endsAtOnce) {
      EXPECT_LT(took, 10s) << "the 20 s limit is not waited out";
    } else {
      EXPECT_GE(took, c.limit);
      EXPECT_LT(took, c.limit + 8s);
    }
    EXPECT_EQ(world.requestsOf("punch").size(), 1u);
    // Read once, without polling: the socket has to be closed by the time the dial returns. The
    // relay notices the end of its connection on its own side, so that count may lag and is
    // polled.
    EXPECT_EQ(udpSocketsOn("127.0.0.2"), 0u) << "the socket is closed";
    EXPECT_TRUE(eventually([&] { return world.relay.openPunchSignals() == 0; })) << "and the relay connection";
  }
}

TEST_F(P2PDialTest, ReverseDialWhoseHostNeverPunchesEndsAfterItsWait) {
  fakehost::PunchOptions punches;
  // The relay's reply is left as it is and the host is the silent side, so the limit that ends
  // this dial is hostFirstPunch, not punchAnswer.
  punches.answerReverse = false;
  P2PWorld world(punches);
  p2pDialOptions options = world.options();
  options.limits.hostFirstPunch = 1500ms;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(tryReverseDial(targetFor(), options));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 9s);
  EXPECT_EQ(udpSocketsOn("127.0.0.2"), 0u) << "its socket is closed";
  EXPECT_TRUE(eventually([&] { return world.relay.openPunchSignals() == 0; })) << "and its relay connection";
}

// A stop ends a path wherever it waits, long before its limits, and it asks the relay for
// nothing more: the session it dialled for is over. Every limit here is a minute, so only the
// stop can end the dial within the test's patience.
TEST_F(P2PDialTest, AStopEndsThePathWhereverItWaits) {
  using Dial = std::function<std::shared_ptr<client>(const p2pDialOptions&)>;
  struct Case {
    const char* name;
    Dial dial;
    fakereflector::ReflectorMode reflector;
    fakerelay::PunchReply relayReply;
    const char* role;          // the request the path sends
    size_t requestsBeforeStop;  // of that role, when the stop comes
  };
  const Dial forward = [](const p2pDialOptions& o) { return tryPunch(targetFor(), o); };
  const Dial reverse = [](const p2pDialOptions& o) { return tryReverseDial(targetFor(), o); };
  const Dial birthday = [](const p2pDialOptions& o) { return tryPunchBirthday(targetFor(), o); };
  using fakereflector::ReflectorMode;
  using fakerelay::PunchReply;
  // Two groups. With a silent reflector the path is still learning its public address, so no
  // request has gone out and none may follow the stop. With SameMapping and a silent relay the one
  // request is already out, and the count must stay at one.
  const Case cases[] = {
      {"forward punch, probing a silent reflector", forward, ReflectorMode::Silent, PunchReply::Broker, "punch", 0},
      {"reverse dial, probing a silent reflector", reverse, ReflectorMode::Silent, PunchReply::Broker, "rdial", 0},
      {"birthday punch, probing a silent reflector", birthday, ReflectorMode::Silent, PunchReply::Broker, "punch",
       0},
      {"forward punch, waiting for the host's answer", forward, ReflectorMode::SameMapping, PunchReply::Silent,
       "punch", 1},
      {"birthday punch, waiting for the host's answer", birthday, ReflectorMode::SameMapping, PunchReply::Silent,
       "punch", 1},
      {"reverse dial, waiting for the host's first punch", reverse, ReflectorMode::SameMapping, PunchReply::Silent,
       "rdial", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P2PWorld world({}, nullptr, c.reflector);
    world.relay.setPunchReply(c.relayReply);
    p2pDialOptions options = world.options();
    options.limits.reflexive = options.limits.birthdayReflexive = 60s;
    options.limits.punchAnswer = options.limits.hostFirstPunch = 60s;
    std::stop_source stop;
    // Set before the dial starts, because the other thread reads options by reference and it must
    // not change under it.
    options.punch.stop = stop.get_token();
    // The future is declared after world, options and stop, so it is destroyed first, and its
    // destructor waits for the dial to end. A failed ASSERT below therefore cannot free what the
    // dial still uses, though it may wait as long as the limits allow.
    auto dialled = std::async(std::launch::async, [&] { return c.dial(options); });
    // The stop must not come before the path has reached the wait the case names, so each group
    // waits for the sign that it has: a probe at the reflector or an open connection at the relay.
    if (c.requestsBeforeStop == 0) {
      ASSERT_TRUE(eventually([&] { return world.reflector->probes(0) >= 1; })) << "the first probe went out";
    } else {
      ASSERT_TRUE(eventually([&] { return world.relay.openPunchSignals() == 1; })) << "the request is out";
    }
    stop.request_stop();
    // Ten seconds is far below the 60 s limits, so a dial that is ready by then was not ended by a
    // timeout.
    ASSERT_EQ(dialled.wait_for(10s), std::future_status::ready) << "the stop ended the dial";
    EXPECT_FALSE(dialled.get());
    EXPECT_EQ(world.requestsOf(c.role).size(), c.requestsBeforeStop) << "nothing more was asked";
    EXPECT_EQ(udpSocketsOn("127.0.0.2"), 0u) << "its sockets are closed";
    EXPECT_TRUE(eventually([&] { return world.relay.openPunchSignals() == 0; })) << "and its relay connection";
  }
}

TEST_F(P2PDialTest, NoReflectorNoPunch) {
  P2PWorld world;
  p2pDialOptions options = world.options();
  // A default-made address stands for having no reflector. The three paths must then give up
  // before they turn to the relay.
  options.reflector = [] { return base::net::Address{}; };
  EXPECT_FALSE(tryPunch(targetFor(), options));
  EXPECT_FALSE(tryReverseDial(targetFor(), options));
  EXPECT_FALSE(tryPunchBirthday(targetFor(), options));
  // Counts the requests of every role, so a request under an unexpected role would show up too.
  EXPECT_TRUE(world.relay.requests().size() == 1u) << "only the host's registration: nothing was asked";
}

}  // namespace
}  // namespace viewerapp::testing_support
