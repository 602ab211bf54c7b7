// Presence through the relay: the single and the batch probe, and the watch with its time limits
// on a scaled clock, its pings and its stop.
#include <gtest/gtest.h>

#include <future>

#include "base/net/errors.h"
#include "fakerelay/fake_relay.h"
#include "fakerelay/host_agent.h"
#include "relay_fixture.h"
#include "viewerapp/session/relay_presence.h"

namespace viewerapp {
namespace {

using namespace relay_testing;

// The wire texts expected below spell both IDs out, so a change here must be made there too.
// kOffline has no host until the watch test attaches one.
constexpr const char* kOnline = "1234567890";
constexpr const char* kOffline = "5555555555";

// Returns only once the relay lists the host, waiting up to ten seconds, so a probe sent next
// cannot overtake the registration. A failed connect is recorded without ending the test, and the
// caller gets null.
std::unique_ptr<fakerelay::HostAgent> attach(fakerelay::FakeRelay& relay, const std::string& url,
                                             const std::string& id = kOnline) {
  fakerelay::HostInfo info;
  info.id = id;
  info.port = 9150;
  auto agent = fakerelay::HostAgent::connect(url, info, nullptr);
  EXPECT_TRUE(agent) << agent.error().text();
  EXPECT_TRUE(relay.waitForHost(id, true, 10s));
  return agent ? std::move(*agent) : nullptr;
}

// The presence maps a watch reported, for the test to wait on.
class Updates {
 public:
  // The callback keeps a pointer to this object and may run on the watch's thread, so the object
  // must outlive the watch and the maps are added under the lock.
  std::function<void(onlineMap)> sink() {
    return [this](onlineMap map) {
      std::lock_guard lock(mutex_);
      maps_.push_back(std::move(map));
      changed_.notify_all();
    };
  }
  // Waits (real time) until `count` maps came.
  std::vector<onlineMap> waitFor(size_t count, base::Duration limit = 10s) {
    std::unique_lock lock(mutex_);
    // The condition is tested before any waiting, so maps that came earlier count and a limit of
    // 0s just takes a snapshot. When time runs out the maps so far are returned, which is why
    // callers check the size before indexing.
    changed_.wait_for(lock, limit, [&] { return maps_.size() >= count; });
    return maps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<onlineMap> maps_;
};

TEST(RelayProbe, OneIDAndSeveral) {
  fakerelay::FakeRelay relay;
  auto endpoint = relay.listen();
  ASSERT_TRUE(endpoint);
  auto host = attach(relay, (*endpoint)->url());
  relay.setNoise(true);
  auto client = relayClient({(*endpoint)->url()});
  relayDialOptions options;
  options.relay = client.get();
  client->SetAccount("portal-secret");  // probes never carry it

  for (const auto& [id, want] : {std::pair{kOnline, true}, std::pair{kOffline, false}}) {
    auto online = relayProbe(id, options);
    ASSERT_TRUE(online) << online.error().text();
    EXPECT_EQ(*online, want) << id;
  }
  auto many = relayProbeMany({kOnline, kOffline}, options);
  ASSERT_TRUE(many.status) << many.status.error().text();
  EXPECT_EQ(many.online, (onlineMap{{kOnline, true}, {kOffline, false}}));

  const auto requests = (*endpoint)->requests();
  ASSERT_EQ(requests.size(), 4u);  // the host's registration, then the three probes
  // rfind from position 0 is a "starts with" test. The expected text stops where the token's value
  // begins, so the layout and the ID are pinned but not the token.
  EXPECT_EQ(requests[1].rfind(R"({"role":"probe","target":"1234567890","token":")", 0), 0u) << requests[1];
  EXPECT_EQ(requests[3].rfind(R"({"role":"probe","targets":["1234567890","5555555555"],"tokens":[")", 0), 0u)
      << requests[3];
  for (const auto& request : requests) EXPECT_EQ(request.find("account"), std::string::npos) << request;

  // No IDs: no connection at all.
  auto none = relayProbeMany({}, options);
  EXPECT_TRUE(none.status);
  EXPECT_TRUE(none.online.empty());
  EXPECT_EQ((*endpoint)->requests().size(), 4u);
}

TEST(RelayProbe, BatchAnsweredWithOneBoolFallsBackToSingleProbes) {
  fakerelay::FakeRelay relay;
  auto endpoint = relay.listen();
  ASSERT_TRUE(endpoint);
  auto host = attach(relay, (*endpoint)->url());
  relay.setBatchProbeAsSingle(true);
  auto client = relayClient({(*endpoint)->url()});
  relayDialOptions options;
  options.relay = client.get();
  // The offline ID goes first, so the order of the single probes is seen to follow the argument,
  // not the sorted map or who is online.
  auto many = relayProbeMany({kOffline, kOnline}, options);
  ASSERT_TRUE(many.status) << many.status.error().text();
  EXPECT_EQ(many.online, (onlineMap{{kOnline, true}, {kOffline, false}}));
  const auto requests = (*endpoint)->requests();
  ASSERT_EQ(requests.size(), 4u);  // registration, the batch, then one probe per ID in order
  EXPECT_NE(requests[2].find(R"("target":"5555555555")"), std::string::npos);
  EXPECT_NE(requests[3].find(R"("target":"1234567890")"), std::string::npos);

  // A single probe that fails ends the fallback with the answers so far.
  ScriptedRelay flaky([](int index, const std::string&, ws::Conn& conn) {
    // The batch gets false and the first single probe gets true, so the true expected for
    // 1111111111 can only have come from its own probe.
    if (index == 0) sendText(conn, R"({"type":"probe","online":false})");
    if (index == 1) sendText(conn, R"({"type":"probe","online":true})");
    if (index == 2) return;  // the connection closes without an answer
    holdOpen(conn);
  });
  auto flakyClient = relayClient({flaky.url()});
  options.relay = flakyClient.get();
  // Connection 0 takes the batch, 1 answers for 1111111111 and 2 closes on 2222222222. The status
  // reports that failure while the map keeps the one answer already won.
  auto partial = relayProbeMany({"1111111111", "2222222222", "3333333333"}, options);
  EXPECT_FALSE(partial.status);
  EXPECT_EQ(partial.online, (onlineMap{{"1111111111", true}}));
  EXPECT_EQ(flaky.requests().size(), 3u) << "the third ID is not asked about";
}

TEST(RelayProbe, WaitsEightSecondsForTheAnswer) {
  // Twenty times real time, so the eight seconds pass in 0.4 s. The relay and the probe share this
  // clock, which makes arrivals() comparable with the times taken here.
  base::ScaledClock clock(20);
  ScriptedRelay silent(
      [](int, const std::string&, ws::Conn& conn) {
        sendText(conn, R"({"type":"presence","online":{}})");  // not the answer
        holdOpen(conn);
      },
      clock);
  auto client = relayClient({silent.url()});
  relayDialOptions options;
  options.relay = client.get();
  options.clock = &clock;
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "single");
    const auto start = clock.now();
    // Mapping the bool away turns the single probe's result into a plain status, so both kinds of
    // probe go through the same checks.
    const base::Status status = batch ? relayProbeMany({kOnline, kOffline}, options).status
                                      : base::Status(relayProbe(kOnline, options).map([](bool) {}));
    const auto end = clock.now();
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().is(base::net::kErrTimeout)) << status.error().text();
    // The lower bound counts from before the call, the upper one from the request's arrival, which
    // leaves connecting out of it. The 12 s to spare are only 0.6 s of real time.
    EXPECT_GE(end - start, 8s);
    EXPECT_LT(end - silent.arrivals().back(), 20s);
  }
}

TEST(RelayWatch, WholeSetThenChangesUntilStopped) {
  fakerelay::FakeRelay relay;
  auto endpoint = relay.listen();
  ASSERT_TRUE(endpoint);
  auto host = attach(relay, (*endpoint)->url());
  auto client = relayClient({(*endpoint)->url()});
  relayDialOptions options;
  options.relay = client.get();

  std::stop_source stop;
  Updates updates;
  // relayWatch blocks until the watch ends, so it needs a thread of its own. The future is
  // declared after what the lambda refers to and waits for the thread when destroyed, so those
  // locals outlive the watch.
  auto watch = std::async(std::launch::async, [&] {
    return relayWatch({kOnline, kOffline}, stop.get_token(), updates.sink(), options);
  });
  // Each change below waits for the map of the one before, so successive maps differ by one known
  // step and none can be folded together.
  auto maps = updates.waitFor(1);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0], (onlineMap{{kOnline, true}, {kOffline, false}}));

  auto second = attach(relay, (*endpoint)->url(), kOffline);
  maps = updates.waitFor(2);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[1], (onlineMap{{kOnline, true}, {kOffline, true}}));
  host->close();
  maps = updates.waitFor(3);
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[2], (onlineMap{{kOnline, false}, {kOffline, true}}));

  const auto stoppedAt = std::chrono::steady_clock::now();
  stop.request_stop();
  // The five seconds only keep a stuck watch from hanging the test; the two below are the real
  // demand. A requested stop then counts as success, not as an error.
  ASSERT_EQ(watch.wait_for(5s), std::future_status::ready) << "the stop ends the watch promptly";
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 2s);
  const base::Status ended = watch.get();
  EXPECT_TRUE(ended) << ended.error().text();

  // The default token can never be stopped, so the call returning at all shows that it did not
  // start a watch.
  EXPECT_TRUE(relayWatch({}, {}, updates.sink(), options)) << "no IDs: nothing to watch";
}

TEST(RelayWatch, OneIDThenTheWholeMapAndTheRelaysRefusal) {
  ScriptedRelay relay([](int index, const std::string&, ws::Conn& conn) {
    if (index == 0) {
      sendText(conn, R"({"type":"presence","id":"1111111111","online":true})");
      sendText(conn, R"({"type":"presence","id":"9999999999","online":true})");  // not watched
      sendText(conn, R"({"type":"presence","id":"2222222222","online":"yes"})");  // not a bool
      sendText(conn, R"({"type":"presence","online":{"2222222222":true,"9999999999":false}})");
      sendText(conn, R"({"type":"error","message":"too many watches"})");
    } else {
      sendText(conn, R"({"type":"error","message":"bad token for 1111111111"})");
    }
    // Held open so that the error message, not a closed connection, is what ends the watch.
    holdOpen(conn);
  });
  auto client = relayClient({relay.url()});
  relayDialOptions options;
  options.relay = client.get();
  Updates updates;
  const base::Status ended = relayWatch({"1111111111", "2222222222"}, {}, updates.sink(), options);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "relay: too many watches");
  // The watch has already returned, so no more maps can come and there is nothing to wait for.
  const auto maps = updates.waitFor(3, 0s);
  // Four presence messages make three reports: of the two that change nothing, one repeats the old
  // map and the other is not reported.
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0], (onlineMap{{"1111111111", true}}));
  EXPECT_EQ(maps[1], (onlineMap{{"1111111111", true}})) << "an ID outside the watch changes nothing";
  // 1111111111 is gone from the map rather than false, and 9999999999 is left out although the
  // relay named it.
  EXPECT_EQ(maps[2], (onlineMap{{"2222222222", true}})) << "the whole map replaces the old one";

  const base::Json request = relay.request(0);
  EXPECT_EQ(request.value("role", ""), "watch");
  EXPECT_EQ(request.at("targets"), (base::Json{"1111111111", "2222222222"}));
  EXPECT_EQ(request.at("tokens").size(), 2u);
  EXPECT_FALSE(request.contains("account"));

  const base::Status refused = relayWatch({"1111111111"}, {}, updates.sink(), options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "relay: bad token for 1111111111");
}

TEST(RelayWatch, EightSecondsForTheFirstMessageThenNinetyAfterEach) {
  // At twenty times real time the 90 s limit takes 4.5 s and the 8 s one 0.4 s.
  base::ScaledClock clock(20);
  // Connection 0 says nothing; connection 1 says one presence message and then nothing.
  std::mutex mutex;
  base::SteadyTime saidAt{};
  ScriptedRelay relay(
      [&](int index, const std::string&, ws::Conn& conn) {
        if (index == 1) {
          {
            std::lock_guard lock(mutex);
            // Stamped before sending, so it cannot be later than the viewer's receipt and the 90 s
            // lower bound holds. The lock ends before holdOpen, which would otherwise keep it
            // while the test wants to read saidAt.
            saidAt = clock.now();
          }
          sendText(conn, R"({"type":"presence","online":{"1111111111":true}})");
        }
        holdOpen(conn);
      },
      clock);
  auto client = relayClient({relay.url()});
  relayDialOptions options;
  options.relay = client.get();
  options.clock = &clock;
  Updates updates;
  // Each pass opens one connection, so the index is also the connection number the script sees.
  for (const int index : {0, 1}) {
    const auto limit = index == 0 ? base::Duration(8s) : base::Duration(90s);
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    const auto start = clock.now();
    const base::Status ended = relayWatch({"1111111111"}, {}, updates.sink(), options);
    const auto end = clock.now();
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.error().is(base::net::kErrTimeout)) << ended.error().text();
    EXPECT_GE(end - start, limit);
    std::lock_guard lock(mutex);
    const base::SteadyTime from = index == 0 ? relay.arrivals().back() : saidAt;
    // Stricter than the check from start, which would also pass if the 90 s ran from the beginning
    // of the call.
    if (index == 1) { EXPECT_GE(end - saidAt, limit) << "90 s counted from the presence message"; }
    EXPECT_LT(end - from, limit + 15s);
  }
  // The one map is from the second pass; running out of time reports nothing.
  EXPECT_EQ(updates.waitFor(1, 0s).size(), 1u);
}

TEST(RelayWatch, PingsKeepItAliveAndArePongedWithTheirPayload) {
  base::ScaledClock clock(50);
  fakerelay::Options relayOptions;
  relayOptions.pingInterval = 200ms;  // real time: 10 s on the watch's clock
  fakerelay::FakeRelay relay(relayOptions);
  auto endpoint = relay.listen();
  ASSERT_TRUE(endpoint);
  auto client = relayClient({(*endpoint)->url()});
  relayDialOptions options;
  options.relay = client.get();
  options.clock = &clock;

  std::stop_source stop;
  Updates updates;
  auto watch = std::async(std::launch::async, [&] {
    return relayWatch({kOnline}, stop.get_token(), updates.sink(), options);
  });
  // No host attaches in this test, so nothing changes after this first map.
  ASSERT_EQ(updates.waitFor(1).size(), 1u);
  // Well past 90 s after the only presence message; only the pings keep the watch going.
  const auto start = clock.now();
  while (clock.now() - start < 200s) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(watch.wait_for(0s), std::future_status::timeout) << "the watch is still running";
  const auto pongs = relay.pongs();
  ASSERT_GE(pongs.size(), 3u);
  // Payloads count from 1, so pongs[0] must be "ping-1"; a skipped, repeated or altered pong
  // breaks the sequence.
  for (size_t i = 0; i < pongs.size(); ++i) EXPECT_EQ(pongs[i], "ping-" + std::to_string(i + 1));
  stop.request_stop();
  ASSERT_EQ(watch.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(watch.get());
}

}  // namespace
}  // namespace viewerapp
