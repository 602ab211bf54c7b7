// The fake relay joins a viewer to its host and carries the session's binary messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay_test_support.h"
#include "vtransport/ws_transport.h"

namespace {

using namespace relaytest;
using fakerelay::Bridged;

// The token is made for the same target, so the request is valid unless a test builds its own. The
// role decides whether the host sees the viewer as one that may control, and the fixed device name
// is what the host's side is expected to report.
std::string viewerRequest(const std::string& target, std::string_view role = "control") {
  return relay::encode(relay::ViewerRequest{target, token(target, role), "viewer-0123456789abcdef", std::string("")});
}

// A view, not a copy: the string must outlive its use. A temporary made from a literal lasts until
// the end of the full expression, which covers a call that takes the span as an argument.
std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A relay with one endpoint already listening. The endpoint is a plain pointer obtained from the
// relay and stays null if listening failed, so url() needs a successful start.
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

TEST(FakeRelayJoin, ReadyThenBinaryMessagesBothWaysUntouched) {
  Relay fake;
  fake.relay.setNoise(true);  // the viewer must skip what comes before "ready"
  Host host = Host::attach(fake.url());
  ASSERT_NE(host.agent, nullptr);

  auto viewer = request(fake.url(), viewerRequest(kHostId));
  ASSERT_NE(viewer, nullptr);
  // The refusals are listed too, so that one shows up at once as a wrong type instead of being
  // skipped until the wait runs out.
  auto ready = awaitReply(*viewer, {"ready", "error", "busy", "host-offline"});
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->type, "ready");

  // The agent's callback queues each join, and this takes the next one, waiting up to kWait.
  auto joined = host.nextJoin();
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->device, "viewer-0123456789abcdef");
  EXPECT_TRUE(joined->control);
  ASSERT_NE(joined->link, nullptr);

  // Sealed bytes (here: any bytes, including zeros) go through as they are; text does not.
  const std::string toHost("\x00\x01sealed\xff", 9);
  // The lengths are explicit because a plain C string would end at its first zero byte: here 1 + 1
  // + 5 = 7, and 1 + 1 + 6 + 1 = 9 for toHost.
  const std::string toViewer("\x02\x00reply", 7);
  // Sent before the binary message on purpose: the first thing the host reads must be the binary
  // one, which shows that the text was dropped and not merely delayed.
  ASSERT_TRUE(viewer->WriteMessage(ws::kText, R"({"type":"chatter"})").has_value());
  ASSERT_TRUE(viewer->WriteMessage(ws::kBinary, bytes(toHost)).has_value());
  joined->link->SetReadDeadline(base::net::deadlineAfter(kWait));
  auto atHost = joined->link->ReadMessage();
  ASSERT_TRUE(atHost.has_value()) << atHost.error().text();
  EXPECT_EQ(atHost->opcode, ws::kBinary);
  EXPECT_EQ(textOf(*atHost), toHost);

  ASSERT_TRUE(joined->link->WriteMessage(ws::kBinary, bytes(toViewer)).has_value());
  viewer->SetReadDeadline(base::net::deadlineAfter(kWait));
  auto atViewer = viewer->ReadMessage();
  ASSERT_TRUE(atViewer.has_value()) << atViewer.error().text();
  EXPECT_EQ(atViewer->opcode, ws::kBinary);
  EXPECT_EQ(textOf(*atViewer), toViewer);

  // Two records for three messages written, as the dropped text leaves none. They stand in the
  // order in which they were carried.
  const auto carried = fake.relay.bridged();
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].direction, Bridged::Direction::ViewerToHost);
  EXPECT_EQ(std::string(carried[0].payload.begin(), carried[0].payload.end()), toHost);
  EXPECT_EQ(carried[1].direction, Bridged::Direction::HostToViewer);
  EXPECT_EQ(std::string(carried[1].payload.begin(), carried[1].payload.end()), toViewer);
  EXPECT_EQ(carried[1].host, kHostId);
  EXPECT_EQ(fake.relay.sessions(kHostId), 1u);

  // The viewer leaves: the host's side of the session ends too.
  (void)viewer->Close();
  auto ended = joined->link->ReadMessage();
  EXPECT_FALSE(ended.has_value());
}

TEST(FakeRelayJoin, LargeSessionMessagesPassAfterReady) {
  Relay fake;
  Host host = Host::attach(fake.url());
  ASSERT_NE(host.agent, nullptr);
  // The "view" role is what makes joined->control false further down.
  auto viewer = request(fake.url(), viewerRequest(kHostId, "view"));
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(awaitReply(*viewer, {"ready"}).has_value());
  auto joined = host.nextJoin();
  ASSERT_TRUE(joined.has_value());
  EXPECT_FALSE(joined->control);
  // Past the 1 MiB signalling limit, as a video frame may be.
  const std::string frame(3 << 20, '\x5a');
  // 3 << 20 is 3,145,728 bytes, three times the signalling limit. The viewer can take it because
  // dial() raised its read limit to 64 MiB.
  ASSERT_TRUE(joined->link->WriteMessage(ws::kBinary, bytes(frame)).has_value());
  viewer->SetReadDeadline(base::net::deadlineAfter(kWait));
  auto got = viewer->ReadMessage();
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->payload.size(), frame.size());
  const auto carried = fake.relay.bridged();
  ASSERT_EQ(carried.size(), 1u);
  // The record keeps the full size but only the first part of a long payload, so size and
  // payload.size() differ for this frame.
  EXPECT_EQ(carried[0].size, frame.size());
  EXPECT_EQ(carried[0].payload.size(), fakerelay::kMaxRecordedPayload);
}

TEST(FakeRelayJoin, HostGoingOfflineEndsTheRelayedSessionWithHostOffline) {
  Relay fake;
  Host host = Host::attach(fake.url());
  ASSERT_NE(host.agent, nullptr);
  auto viewer = request(fake.url(), viewerRequest(kHostId));
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(awaitReply(*viewer, {"ready"}).has_value());
  auto joined = host.nextJoin();
  ASSERT_TRUE(joined.has_value());

  // The viewer reads through the session transport, as a relayed link does.
  std::shared_ptr<ws::Conn> shared(std::move(viewer));
  // The connection has moved into the shared pointer, so viewer is null from here on and reads go
  // through the transport.
  vtransport::WS transport(shared);
  ASSERT_TRUE(joined->link->WriteMessage(ws::kBinary, bytes("\x01hello")).has_value());
  // One deadline covers both reads below.
  ASSERT_TRUE(transport.SetReadDeadline(base::net::deadlineAfter(kWait)).has_value());
  auto first = transport.ReadMsg();
  ASSERT_TRUE(first.has_value()) << first.error().text();

  host.agent->close();  // the host program's relay connection drops
  auto ended = transport.ReadMsg();
  ASSERT_FALSE(ended.has_value());
  // The kind of error matters: a timeout or an ordinary close would also fail the read, but would
  // not tell the viewer that the host is gone.
  EXPECT_TRUE(ended.error().is(vtransport::kHostOffline)) << ended.error().text();
  EXPECT_TRUE(fake.relay.waitForHost(kHostId, false, kWait));
}

TEST(FakeRelayJoin, SessionsSpanEndpointsOfOneRelay) {
  Relay fake;
  // The host registers at the first endpoint and the viewer asks at this one, so the join works
  // only if both endpoints share the relay's hosts and sessions.
  auto second = fake.relay.listen();
  ASSERT_TRUE(second.has_value());
  Host host = Host::attach(fake.url());
  ASSERT_NE(host.agent, nullptr);
  auto viewer = request((*second)->url(), viewerRequest(kHostId));
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(awaitReply(*viewer, {"ready"}).has_value());
  auto joined = host.nextJoin();
  ASSERT_TRUE(joined.has_value());
  ASSERT_TRUE(viewer->WriteMessage(ws::kBinary, bytes("\x01x")).has_value());
  joined->link->SetReadDeadline(base::net::deadlineAfter(kWait));
  EXPECT_TRUE(joined->link->ReadMessage().has_value());
}

TEST(FakeRelayJoin, Refusals) {
  fakerelay::Options options;
  // With room for one viewer, the connection held in first fills the host for the rest of the
  // test.
  options.maxViewersPerHost = 1;
  Relay fake(options);
  Host host = Host::attach(fake.url());
  ASSERT_NE(host.agent, nullptr);
  auto first = request(fake.url(), viewerRequest(kHostId));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(awaitReply(*first, {"ready"}).has_value());

  // The last two cases ask for the host that is already full, yet expect "error" and not "busy": a
  // bad token is refused before the viewer limit comes into play. The token for the unknown ID is
  // valid, so that case tests only the missing host.
  const struct {
    const char* name;
    std::string request;
    const char* type;
  } cases[] = {
      {"a second viewer", viewerRequest(kHostId), "busy"},
      {"an ID no host holds", viewerRequest("5555555555"), "host-offline"},
      {"a token for another ID",
       relay::encode(relay::ViewerRequest{kHostId, token("5555555555", "control"), "viewer-1", std::string("")}),
       "error"},
      {"a token with a host's role",
       relay::encode(relay::ViewerRequest{kHostId, token(kHostId, "host"), "viewer-1", std::string("")}), "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto viewer = request(fake.url(), c.request);
    ASSERT_NE(viewer, nullptr);
    auto reply = awaitReply(*viewer, {"ready", "busy", "host-offline", "error"});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, c.type);
  }
}

TEST(FakeRelayJoin, HostThatNeverComesGivesAnError) {
  fakerelay::Options options;
  // Far shorter than kWait, so the relay gives up on the host well before awaitReply gives up on
  // the relay.
  options.joinLimit = 200ms;
  Relay fake(options);
  // A host that registers by hand and ignores the join.
  auto silentHost = request(fake.url(), R"({"id":"1234567890","role":"host","token":")" + token(kHostId, "host") + "\"}");
  ASSERT_NE(silentHost, nullptr);
  // Registration must be confirmed before the viewer asks. Otherwise the viewer could overtake it
  // and be told "host-offline", a type the wait below skips.
  ASSERT_TRUE(awaitReply(*silentHost, {"registered"}).has_value());
  auto viewer = request(fake.url(), viewerRequest(kHostId));
  ASSERT_NE(viewer, nullptr);
  auto reply = awaitReply(*viewer, {"ready", "error"});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type, "error");
  // The failed join must leave no session behind, or it would go on taking up one of the host's
  // places.
  EXPECT_EQ(fake.relay.sessions(kHostId), 0u);
}

}  // namespace
