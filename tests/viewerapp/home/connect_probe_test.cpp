/*
 * Checks how a typed connect target is probed before a connection opens. The table test runs
 * probeZVNTarget over fake services that record each request, then compares both the returned text
 * and what was asked of the relay or dialled; an empty text means the target may be opened. Two
 * further tests use the default services, one against real loopback sockets. The last two drive
 * the same probe through beginConnect on the home state, where it runs in the background, so they
 * poll frame() until dialing clears before reading the outcome with takeConnect.
 */
#include "viewerapp/home/connect_probe.h"

#include <gtest/gtest.h>

#include <future>

#include "base/net/tcp.h"
#include "viewerapp/home/home_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using home_testing::eventually;
using home_testing::HomeTest;

// Records what the probe asked of the relay and the network.
struct ProbeCalls {
  // Both fakes hold this while appending; the table test reads the vectors without it, once
  // probeZVNTarget has returned.
  std::mutex mutex;
  std::vector<std::pair<std::string, base::Duration>> relay;
  std::vector<std::pair<std::string, base::Duration>> dials;
};

// The two answers are copied into the fakes, but calls is captured by reference, so it must
// outlive the returned services.
zvnHomeServices recordingServices(ProbeCalls& calls, base::Result<bool> relayAnswer, bool dialAnswers) {
  zvnHomeServices services;
  services.relayProbe = [&calls, relayAnswer](const std::string& id, base::Duration limit, std::stop_token) {
    std::lock_guard lock(calls.mutex);
    calls.relay.emplace_back(id, limit);
    return relayAnswer;
  };
  services.dialTCP = [&calls, dialAnswers](const std::string& address, base::Duration limit, std::stop_token) -> base::Status {
    std::lock_guard lock(calls.mutex);
    calls.dials.emplace_back(address, limit);
    if (dialAnswers) return base::ok();
    return base::fail("dial tcp: connection refused");
  };
  return withDefaults(std::move(services));
}

TEST(ConnectProbe, TextsAndWhatIsAsked) {
  // The unused service is often set to contradict the wanted text, which proves it has no say: the
  // first ID passes although a dial would fail, and the third fails although a dial would succeed.
  // Port 0 or -3 falls back to 9150 just like a missing port, a bare IPv6 address gains brackets,
  // and the five digits of "12345" count as an address, not an ID.
  const struct {
    const char* target;
    // Three outcomes: true is online, false is a relay that answered "not online", and a failure
    // means the relay itself gave no answer. The last two need different texts.
    base::Result<bool> relay;
    bool dialAnswers;
    std::string want;
    const char* relayID;  // asked of the relay, or nullptr
    const char* dialled;  // dialled, or nullptr
  } cases[] = {
      {"123 456 7890", true, false, "", "1234567890", nullptr},
      {" 123 456 7890 ", false, false,
       "ID 123 456 7890 is not online — that machine is not connected to the ZVN server right now.", "1234567890", nullptr},
      {"1234567890", base::fail("relay: no answer"), true,
       "The ZVN server could not be reached, so this ID cannot be checked — the connection would go nowhere. Check this "
       "machine's own internet.",
       "1234567890", nullptr},
      {"10.0.0.7:9200", true, true, "", nullptr, "10.0.0.7:9200"},
      {"10.0.0.7", true, true, "", nullptr, "10.0.0.7:9150"},
      {"10.0.0.7:0", true, true, "", nullptr, "10.0.0.7:9150"},
      {"10.0.0.7:-3", true, true, "", nullptr, "10.0.0.7:9150"},
      {"fe80::1", true, true, "", nullptr, "[fe80::1]:9150"},
      {"[fe80::1]:9300", true, true, "", nullptr, "[fe80::1]:9300"},
      {"12345", true, true, "", nullptr, "12345:9150"},
      {"ws://desk.example:9201", true, false,
       "Nothing answered at desk.example:9201 — check the address, and that ZVN is running and sharing on that machine.", nullptr,
       "desk.example:9201"},
      {":9150", true, true, "Enter a remote ID or LAN address.", nullptr, nullptr},
      {"", true, true, "Enter a remote ID or LAN address.", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a size of 1 below means exactly one request for this target.
    ProbeCalls calls;
    const zvnHomeServices services = recordingServices(calls, c.relay, c.dialAnswers);
    EXPECT_EQ(probeZVNTarget(c.target, services), c.want) << c.target;
    if (c.relayID != nullptr) {
      // ASSERT rather than EXPECT, because the next lines index element 0.
      ASSERT_EQ(calls.relay.size(), 1u) << c.target;
      EXPECT_EQ(calls.relay[0].first, c.relayID);
      EXPECT_EQ(calls.relay[0].second, 8s);
    } else {
      EXPECT_TRUE(calls.relay.empty()) << c.target;
    }
    if (c.dialled != nullptr) {
      ASSERT_EQ(calls.dials.size(), 1u) << c.target;
      EXPECT_EQ(calls.dials[0].first, c.dialled);
      EXPECT_EQ(calls.dials[0].second, 4s);
    } else {
      EXPECT_TRUE(calls.dials.empty()) << c.target;
    }
  }
}

TEST(ConnectProbe, RealTCPDialOnLoopback) {
  const zvnHomeServices services = withDefaults({});
  // Port 0 lets the system pick a free port, which is read back below to build the target.
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  ASSERT_TRUE(listener);
  const std::string open = "127.0.0.1:" + std::to_string((*listener)->localAddress().port());
  EXPECT_EQ(probeZVNTarget(open, services), "");  // a listener is enough, whatever is behind it
  const std::string closed = "127.0.0.1:" + std::to_string(home_testing::unusedLoopbackPort());
  EXPECT_EQ(probeZVNTarget(closed, services),
            "Nothing answered at " + closed + " — check the address, and that ZVN is running and sharing on that machine.");
}

TEST(ConnectProbe, WithoutARelayClientAnIDCannotBeChecked) {
  EXPECT_EQ(probeZVNTarget("1234567890", withDefaults({})), kProbeRelayUnreachableText);
}

class BeginConnectTest : public HomeTest {};

TEST_F(BeginConnectTest, OneProbeAtATimeAndTheTargetIsTakenOnce) {
  std::promise<void> release;
  // The fake dial blocks on this, which holds the probe in its running state for as long as the
  // test needs.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> dials{0};
  std::mutex mutex;
  std::string dialled;
  services_.dialTCP = [&](const std::string& address, base::Duration, std::stop_token) -> base::Status {
    {
      std::lock_guard lock(mutex);
      dialled = address;
    }
    // Counted after the address is stored, so a count of 1 means dialled is already set.
    dials++;
    released.wait();
    return base::ok();
  };
  zvnHomeState& state = makeState();
  // Seeds an earlier error to show that beginConnect clears it at once, before the new probe has
  // an outcome.
  state.update([](zvnHomeFields& f) { f.dialErr = "old failure"; });
  state.beginConnect(" 10.0.0.7 ", "k1");
  zvnFrameSnap fs = state.frame();
  EXPECT_TRUE(fs.dialing);
  EXPECT_EQ(fs.dialErr, "");
  EXPECT_FALSE(state.takeConnect().ready);
  ASSERT_TRUE(eventually([&] { return dials.load() == 1; }));
  state.beginConnect("10.0.0.8", "k2");  // dropped: a probe already runs
  // Must follow the second beginConnect: released earlier, the first probe could finish and "k2"
  // would start a probe of its own.
  release.set_value();
  ASSERT_TRUE(eventually([&] { return !state.frame().dialing; }));
  EXPECT_EQ(dials.load(), 1);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(dialled, "10.0.0.7:9150");
  }
  const zvnReadyTarget ready = state.takeConnect();
  EXPECT_TRUE(ready.ready);
  EXPECT_EQ(ready.target, "10.0.0.7:9150");  // the default port written out for the window
  EXPECT_EQ(ready.key, "k1");
  EXPECT_FALSE(state.takeConnect().ready);  // exactly once
  EXPECT_EQ(invalidations_.load(), 2);      // probing, then its outcome
}

TEST_F(BeginConnectTest, AFailedProbeKeepsItsTextAndOpensNothing) {
  // A successful answer of false, not a failure, so the text says the machine is offline and
  // repeats the ID with its spaces as typed.
  services_.relayProbe = [](const std::string&, base::Duration, std::stop_token) -> base::Result<bool> { return false; };
  zvnHomeState& state = makeState();
  state.beginConnect("123 456 7890", "k");
  ASSERT_TRUE(eventually([&] { return !state.frame().dialing; }));
  EXPECT_EQ(state.frame().dialErr,
            "ID 123 456 7890 is not online — that machine is not connected to the ZVN server right now.");
  EXPECT_FALSE(state.takeConnect().ready);
  EXPECT_TRUE(state.frame().prefs.Recents.empty()) << "a target that never connected is no recent computer";
}

}  // namespace
}  // namespace viewerapp
