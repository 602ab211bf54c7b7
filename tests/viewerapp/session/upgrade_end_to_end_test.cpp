// The relay-to-direct upgrade end to end: a session by ID that could only start on the relay
// moves, while the fake host streams video, onto a path punched through the fake relay's
// brokering, keyed with the relay session's upgrade secret; the host drops its relay end once
// the viewer speaks on the new link. The loop's waits run on a stepped session clock; the
// punches on real loopback sockets with short limits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "app_fixture.h"
#include "base/process.h"
#include "p2p_fixture.h"
#include "step_clock.h"

namespace viewerapp::testing_support {
namespace {

using fakehost::isInbound;

// Watches a session from a thread of its own: every state and path label it goes through.
class SessionWatch {
 public:
  explicit SessionWatch(App& app) : app_(app), thread_([this] { run(); }) {}
  ~SessionWatch() { stop(); }
  void stop() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::set<connState> states() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  bool sawLabel(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return labels_.count(label) != 0;
  }

 private:
  void run() {
    for (int i = 0; i < 120000 && !done_.load(); ++i) {
      const connState state = app_.state();
      const std::string label = app_.transportLabel();
      {
        std::lock_guard lock(mutex_);
        states_.insert(state);
        labels_.insert(label);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  App& app_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::set<connState> states_;
  std::set<std::string> labels_;
  std::thread thread_;
};

fakehost::Options streamingHost() {
  fakehost::Options options;
  options.script.video.codec = fakehost::VideoCodec::Jpeg;
  options.script.video.width = 320;
  options.script.video.height = 200;
  options.script.video.fps = 20;
  return options;
}

class UpgradeEndToEndTest : public SessionTest {
 protected:
  ~UpgradeEndToEndTest() override {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s));
  }

  std::shared_ptr<App> appIn(P2PWorld& world) {
    RelayClientOptions options;
    options.relay.relay = world.client.get();
    options.ownGlobalIPv6 = [] { return false; };
    options.p2p = world.options();
    options.natDetectLimit = 2s;
    AppServices with = services(&clock_);
    with.relay = std::make_shared<RelayClientDialing>(options);
    return makeApp("123 456 7890", 0, std::move(with));
  }

  // Connects (on the relay), waits for the picture, then steps the loop until the session left
  // the relay.
  void upgradeOn(App& app, fakehost::FakeHost& host) {
    app.connect();
    ASSERT_TRUE(eventually([&] { return app.state() == kStateConnected; }));
    ASSERT_TRUE(app.snapshot().viaRelay);
    ASSERT_TRUE(eventually([&] { return tiles(app) > 0; }, 20s)) << "the host streams its picture";
    for (int pass = 0; pass < 4 && app.snapshot().viaRelay; ++pass) {
      ASSERT_TRUE(clock_.stepToNextWait());
      eventually([&] { return !app.snapshot().viaRelay; }, 30s);
    }
    ASSERT_FALSE(app.snapshot().viaRelay) << "the session is still on the relay";
    (void)host;
  }

  // Ends the sessions while the world they dial into still stands.
  void finish() {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s));
  }

  static uint64_t tiles(App& app) {
    const auto counters = app.scr().counters();
    return counters.tilesInPlace + counters.tilesAside;
  }

  StepClock clock_;
};

TEST_F(UpgradeEndToEndTest, ForwardPunchTakesTheSessionOffTheRelayAndIsRememberedForNextTime) {
  P2PWorld world({}, nullptr, fakereflector::ReflectorMode::SameMapping, streamingHost());
  auto app = appIn(world);
  SessionWatch watch(*app);
  upgradeOn(*app, *world.host);
  EXPECT_TRUE(eventually([&] { return quiet_.count("upgrade: migrated to hole-punch — relay dropped") == 1; }));
  watch.stop();

  EXPECT_EQ(app->transportLabel(), "P2P · hole-punch");
  EXPECT_TRUE(watch.sawLabel("relay · hole-punching…"));
  EXPECT_EQ(watch.states().count(kStateNotConnected), 0u) << "the state never passed through 0";
  EXPECT_EQ(app->state(), kStateConnected);
  EXPECT_EQ(app->recalledPath("1234567890"), "hole-punch");
  // The host heard "viewerinfo" again on the new link, took the upgrade exchange and dropped
  // the relay end; the relay carries nothing for this host any more.
  EXPECT_TRUE(eventually([&] { return world.host->log().count(isInbound("viewerinfo")) == 2; }));
  EXPECT_EQ(world.host->log().count([](const fakehost::LogEntry& e) { return e.event == "upgrade"; }), 1u);
  EXPECT_TRUE(eventually([&] { return world.relay.sessions("1234567890") == 0; }));
  // The picture keeps coming over the punched link.
  const uint64_t before = tiles(*app);
  EXPECT_TRUE(eventually([&] { return tiles(*app) > before; }, 20s));

  // The next connect goes straight to the remembered path.
  app->disconnect();
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  EXPECT_EQ(quiet_.count("connect: sticky path=hole-punch re-locked"), 1u);
  EXPECT_EQ(app->transportLabel(), "P2P · hole-punch");
  finish();
}

TEST_F(UpgradeEndToEndTest, ReverseDialWhenTheHostsPunchStaysSilent) {
  fakehost::PunchOptions punches;
  punches.answerPunch = false;
  P2PWorld world(punches, nullptr, fakereflector::ReflectorMode::SameMapping, streamingHost());
  auto app = appIn(world);
  upgradeOn(*app, *world.host);
  EXPECT_TRUE(eventually([&] { return quiet_.count("upgrade: migrated to reverse — relay dropped") == 1; }));
  EXPECT_EQ(app->transportLabel(), "Reverse-P2P");
  EXPECT_TRUE(app->snapshot().p2pReverse);
  EXPECT_EQ(app->snapshot().p2pKind, "reverse");
  EXPECT_EQ(app->recalledPath("1234567890"), "reverse");
  finish();
}

TEST_F(UpgradeEndToEndTest, BothEndsSymmetricMoveByTheBirthdayPunch) {
  fakehost::Options host = streamingHost();
  fakerelay::HostInfo info;  // as relayInfo describes a loopback host; the world sets the port
  info.id = kP2PHostID;
  info.lan = {"127.0.0.1"};
  info.reflexive = "";
  info.nat = "symmetric";
  fakehost::PunchOptions punches;
  punches.wideSockets = 3;
  punches.wideNonce = 5;
  P2PWorld world(punches, &info, fakereflector::ReflectorMode::MappingPerDestination, host);
  auto app = appIn(world);
  upgradeOn(*app, *world.host);
  EXPECT_TRUE(eventually([&] { return quiet_.count("upgrade: migrated to birthday-punch — relay dropped") == 1; }));
  EXPECT_EQ(app->transportLabel(), "P2P · birthday-punch");
  EXPECT_EQ(world.attached->punches()->asks().size(), 1u) << "neither the forward punch nor the reverse dial";
  EXPECT_EQ(world.attached->punches()->asks().at(0).variant, "wide");
  finish();
}

TEST_F(UpgradeEndToEndTest, AHostThatFailsTheExchangeLeavesTheSessionOnTheRelay) {
  fakehost::PunchOptions punches;
  punches.failKeyExchange = true;
  punches.answerReverse = false;
  P2PWorld world(punches);
  auto app = appIn(world);
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  ASSERT_TRUE(clock_.stepToNextWait());
  ASSERT_TRUE(eventually([&] { return quiet_.count("upgrade: hole-punch opened but e2e failed: ") == 1; }, 40s));
  EXPECT_TRUE(app->snapshot().viaRelay);
  EXPECT_EQ(app->state(), kStateConnected);
  EXPECT_EQ(world.host->log().count(isInbound("viewerinfo")), 1u);
  finish();
}


// [SECTION] IPv6, in a network namespace of its own with two global addresses on its loopback

constexpr const char* kInNamespace = "ZVN_P2P_IN_NETNS";

TEST_F(UpgradeEndToEndTest, IPv6PunchBetweenGlobalAddresses) {
  if (std::getenv(kInNamespace) == nullptr) {
    // Outside: run this very test again inside a new user and network namespace whose loopback
    // carries 2001:db8::1 (the viewer) and 2001:db8::2 (the host).
    base::ProcessOptions options;
    options.argv = {"unshare", "-rn", "sh", "-c",
                    "ip link set lo up && ip -6 addr add 2001:db8::1/64 dev lo nodad && "
                    "ip -6 addr add 2001:db8::2/64 dev lo nodad && exec \"$0\" "
                    "--gtest_filter=UpgradeEndToEndTest.IPv6PunchBetweenGlobalAddresses",
                    std::filesystem::read_symlink("/proc/self/exe").string()};
    options.extraEnvironment = {std::string(kInNamespace) + "=1"};
    auto child = base::Process::spawn(std::move(options));
    ASSERT_TRUE(child) << child.error().text();
    auto ended = (*child)->wait(std::chrono::minutes(3));
    ASSERT_TRUE(ended) << ended.error().text();
    EXPECT_TRUE(ended->success()) << "inside the namespace: " << ended->toString() << "\n" << (*child)->output();
    return;
  }

  fakehost::PunchOptions punches;
  punches.bindV6 = base::net::Address::parseIp("2001:db8::2").value();
  punches.alsoAllowed = {base::net::Address::parseIp("2001:db8::1").value()};
  punches.answerReverse = false;
  P2PWorld world(punches, nullptr, fakereflector::ReflectorMode::SameMapping, streamingHost());
  RelayClientOptions options;
  options.relay.relay = world.client.get();
  options.p2p = world.options();
  options.p2p.interfaces = lanInterfaces({"192.168.1.20", "2001:db8::1"});
  options.p2p.bindV6 = base::net::Address::parseIp("2001:db8::1").value();
  options.natDetectLimit = 2s;
  AppServices with = services(&clock_);
  with.relay = std::make_shared<RelayClientDialing>(options);
  auto app = makeApp("123 456 7890", 0, std::move(with));
  upgradeOn(*app, *world.host);
  EXPECT_TRUE(eventually([&] { return quiet_.count("upgrade: migrated to IPv6-punch — relay dropped") == 1; }));
  EXPECT_EQ(app->transportLabel(), "P2P · IPv6-punch");
  ASSERT_FALSE(world.attached->punches()->asks().empty());
  EXPECT_EQ(world.attached->punches()->asks().at(0).variant, "v6");
  EXPECT_TRUE(world.attached->punches()->asks().at(0).ep.starts_with("[2001:db8::1]:"));
  finish();
}

}  // namespace
}  // namespace viewerapp::testing_support
