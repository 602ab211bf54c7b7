// The fake relay's probes, presence watch and endpoint behaviours.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "relay_test_support.h"

namespace {

using namespace relaytest;
using Map = std::map<std::string, bool>;

// An ID no host holds until the watch test attaches one under it.
constexpr const char* kOther = "5555555555";

// The endpoint pointer is null if listening failed, so url() may be used only after a successful
// start.
struct Relay {
  fakerelay::FakeRelay relay;
  fakerelay::Endpoint* endpoint = nullptr;

  explicit Relay(fakerelay::Options options = {}) : relay(std::move(options)) {
    auto listened = relay.listen();
    EXPECT_TRUE(listened.has_value()) << listened.error().text();
    endpoint = listened.value_or(nullptr);
  }
  std::string url() const { return endpoint->url(); }
};

// Each probe uses a connection of its own, closed on return. A failed dial and a missing reply
// both come back as nullopt; "error" is accepted so that a refusal reaches the caller without a
// full wait.
std::optional<relay::Reply> probeOnce(const std::string& url, const std::string& text) {
  auto conn = request(url, text);
  if (!conn) return std::nullopt;
  return awaitReply(*conn, {"probe", "error"});
}

TEST(FakeRelayProbe, SingleAndBatch) {
  Relay fake;
  Host host = Host::attach(fake.url());
  ASSERT_NE(host.agent, nullptr);

  // The third case probes the online host with a token made for the other ID. It must read as
  // offline, just like an unknown ID.
  const struct {
    const char* name;
    std::string text;
    bool online;
  } singles[] = {
      {"online host", relay::encode(relay::ProbeRequest{kHostId, token(kHostId)}), true},
      {"unknown ID", relay::encode(relay::ProbeRequest{kOther, token(kOther)}), false},
      {"bad token", relay::encode(relay::ProbeRequest{kHostId, token(kOther)}), false},
  };
  for (const auto& c : singles) {
    SCOPED_TRACE(c.name);
    auto reply = probeOnce(fake.url(), c.text);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(relay::decodeProbeOnline(*reply), c.online);
  }

  // IDs and tokens pair up by position, so each token must be made for the ID at the same index.
  const std::string batch = relay::encode(
      relay::ProbeManyRequest{{kHostId, kOther}, {token(kHostId), token(kOther)}});
  auto many = probeOnce(fake.url(), batch);
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(relay::decodeProbeMap(*many), (Map{{kHostId, true}, {kOther, false}}));

  // In this mode the relay answers a batch with a single result. The reply then holds no map, and
  // its one value is false although kHostId is online, so it must not be taken as an answer for
  // the batch.
  fake.relay.setBatchProbeAsSingle(true);
  auto old = probeOnce(fake.url(), batch);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(relay::decodeProbeMap(*old), std::nullopt);
  EXPECT_EQ(relay::decodeProbeOnline(*old), false);

  // Two IDs with one token cannot be paired. The single-answer mode is still on here, and the
  // request is refused all the same.
  auto mismatched = probeOnce(fake.url(), relay::encode(relay::ProbeManyRequest{{kHostId, kOther}, {token(kHostId)}}));
  ASSERT_TRUE(mismatched.has_value());
  EXPECT_EQ(mismatched->type, "error");
}

TEST(FakeRelayWatch, WholeSetThenChangesAndPingsAnsweredWithTheirPayload) {
  fakerelay::Options options;
  // Short enough for pings to arrive while the test is running.
  options.pingInterval = 50ms;
  Relay fake(options);
  Host host = Host::attach(fake.url());
  ASSERT_NE(host.agent, nullptr);

  // The host is attached first, so the opening message must already show it online and the other
  // ID offline.
  auto watcher = request(fake.url(), relay::encode(relay::WatchRequest{{kHostId, kOther}, {token(kHostId), token(kOther)}}));
  ASSERT_NE(watcher, nullptr);
  auto whole = awaitReply(*watcher, {"presence", "error"});
  ASSERT_TRUE(whole.has_value());
  auto first = relay::decodePresence(*whole);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->whole, (Map{{kHostId, true}, {kOther, false}}));

  // After the whole set, a change arrives as a message about one ID, read through id and online
  // and not through the map.
  Host other = Host::attach(fake.url(), kOther);
  ASSERT_NE(other.agent, nullptr);
  auto cameOnline = awaitReply(*watcher, {"presence"});
  ASSERT_TRUE(cameOnline.has_value());
  auto change = relay::decodePresence(*cameOnline);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->id, kOther);
  EXPECT_TRUE(change->online);

  host.agent->close();
  auto wentOffline = awaitReply(*watcher, {"presence"});
  ASSERT_TRUE(wentOffline.has_value());
  change = relay::decodePresence(*wentOffline);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->id, kHostId);
  EXPECT_FALSE(change->online);

  // The client answers pings while it reads; wait (bounded) until the relay has seen a pong.
  std::vector<std::string> pongs;
  // At most 200 rounds of 50 ms, about 10 s in all. No presence change is due any more, so each
  // call normally reads until its limit.
  for (int i = 0; i < 200 && pongs.empty(); ++i) {
    (void)awaitReply(*watcher, {"presence"}, 50ms);  // reads, and so answers pings, for 50 ms
    pongs = fake.relay.pongs();
  }
  ASSERT_FALSE(pongs.empty());
  // Only the first pong is compared, since how many pings have been answered by now depends on
  // timing.
  EXPECT_EQ(pongs.front(), "ping-1");
}

TEST(FakeRelayWatch, BadTokenIsRefused) {
  Relay fake;
  // The token belongs to another ID, and the refusal names the ID that was asked for, not the one
  // the token was made for.
  auto watcher = request(fake.url(), relay::encode(relay::WatchRequest{{kHostId}, {token(kOther)}}));
  ASSERT_NE(watcher, nullptr);
  auto reply = awaitReply(*watcher, {"presence", "error"});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type, "error");
  EXPECT_EQ(relay::decodeErrorMessage(*reply), "bad token for 1234567890");
}

TEST(FakeRelayEndpoint, SilentRefusingAndClosed) {
  Relay fake;
  auto lookup = relay::encode(relay::LookupRequest{kHostId, token(kHostId), std::string("")});

  // The upgrade still succeeds and the request is still recorded; only the reply is withheld. The
  // wait is cut to 200 ms because it is expected to run out.
  fake.endpoint->setBehaviour(fakerelay::Behaviour::Silent);
  auto silent = request(fake.url(), lookup);
  ASSERT_NE(silent, nullptr);
  EXPECT_FALSE(awaitReply(*silent, {"candidates"}, 200ms).has_value());
  EXPECT_EQ(fake.endpoint->requests().size(), 1u);

  fake.endpoint->setBehaviour(fakerelay::Behaviour::RefuseUpgrade);
  // Dials directly because the dial() helper would record the expected refusal as a failure and
  // would not hand back the HTTP answer.
  ws::Dialer dialer;
  dialer.HandshakeTimeout = kWait;
  std::optional<ws::HttpResponse> answer;
  auto refused = dialer.Dial(fake.url(), {}, &answer);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->statusCode, 503);

  fake.endpoint->setBehaviour(fakerelay::Behaviour::Normal);
  auto normal = request(fake.url(), lookup);
  ASSERT_NE(normal, nullptr);
  auto candidates = awaitReply(*normal, {"candidates"});
  ASSERT_TRUE(candidates.has_value());
  // No host is attached in this test, so even a working endpoint can only report that the host is
  // not connected.
  EXPECT_EQ(relay::decodeCandidates(*candidates)->Reason, "not-connected");

  const std::string url = fake.url();
  fake.endpoint->close();
  EXPECT_FALSE(dialer.Dial(url).has_value());
}

}  // namespace
