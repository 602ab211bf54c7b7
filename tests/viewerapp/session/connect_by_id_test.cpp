// Connecting by device ID end to end: a fake relay on loopback, a fake host attached to it, and
// the session's real relay dialling (lookup, direct race, relay join, fail-over, the host going
// offline in mid-session).
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/net/tcp.h"
#include "fakehost/relay_attachment.h"
#include "fakereflector/fake_reflector.h"
#include "fakerelay/fake_relay.h"
#include "relay_fixture.h"
#include "viewerapp/session/relay_dialing.h"

namespace viewerapp::testing_support {
namespace {

using fakehost::isInbound;

constexpr const char* kTypedID = "123 456 7890";
constexpr const char* kHostID = "1234567890";

int closedPort() {
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  EXPECT_TRUE(listener);
  return listener ? (*listener)->localAddress().port() : 1;
}

bool contains(const std::vector<uint8_t>& bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class ConnectByIDTest : public SessionTest {
 protected:
  ConnectByIDTest() {
    auto endpoint = relay_.listen();
    EXPECT_TRUE(endpoint) << endpoint.error().text();
    if (endpoint) endpoint_ = *endpoint;
    auto host = fakehost::FakeHost::start({});
    EXPECT_TRUE(host) << host.error().text();
    if (host) host_ = std::move(*host);
    auto reflector = fakereflector::FakeReflector::start({.mode = fakereflector::ReflectorMode::Silent});
    EXPECT_TRUE(reflector) << reflector.error().text();
    if (reflector) reflector_ = std::move(*reflector);
  }
  // Sessions and their tasks end before the relays, hosts, clients and clocks they use go.
  ~ConnectByIDTest() override {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(std::chrono::seconds(20)));
  }

  // Attaches the fake host to a relay; by default its direct candidates cannot be dialled, so
  // the session has to go through the relay.
  void attach(const std::string& url, bool reachableDirectly = false) {
    fakerelay::HostInfo info = fakehost::relayInfo(*host_);
    if (!reachableDirectly) info.port = closedPort();
    auto attached = fakehost::RelayAttachment::attach(*host_, url, info);
    ASSERT_TRUE(attached) << attached.error().text();
    attached_ = std::move(*attached);
  }

  std::shared_ptr<App> appOver(std::vector<std::string> endpoints, base::Clock* clock = nullptr) {
    client_ = relay_testing::relayClient(std::move(endpoints));
    RelayClientOptions options;
    options.relay.relay = client_.get();
    options.ownGlobalIPv6 = [] { return false; };
    // A session on the relay looks for a direct path: its probes go to a reflector on loopback
    // that never answers, as one that cannot be reached, so every pass waits in them.
    options.p2p.reflector = [address = reflector_ ? reflector_->address() : base::net::Address{}] { return address; };
    AppServices with = services(clock);
    with.relay = std::make_shared<RelayClientDialing>(options);
    return makeApp(kTypedID, 0, std::move(with));
  }

  std::vector<std::string> roles(const fakerelay::FakeRelay& relay) const {
    std::vector<std::string> out;
    for (const auto& request : relay.requests()) {
      auto parsed = base::parseJson(request);
      out.push_back(parsed && parsed->is_object() ? parsed->value("role", "") : "");
    }
    return out;
  }

  base::ScaledClock fast_{20};  // the reconnect schedule: 2 s is 100 ms here
  fakerelay::FakeRelay relay_;
  fakerelay::Endpoint* endpoint_ = nullptr;
  std::unique_ptr<fakehost::FakeHost> host_;
  std::unique_ptr<fakereflector::FakeReflector> reflector_;
  std::unique_ptr<fakehost::RelayAttachment> attached_;
  std::unique_ptr<relay::Client> client_;
};

TEST_F(ConnectByIDTest, ALanCandidateWinsTheDirectRace) {
  attach(endpoint_->url(), /*reachableDirectly=*/true);
  auto app = appOver({endpoint_->url()});
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  EXPECT_EQ(app->host(), kHostID);
  EXPECT_EQ(app->transportLabel(), "P2P · LAN");
  EXPECT_EQ(app->recalledPath(kHostID), "LAN");
  EXPECT_FALSE(app->snapshot().viaRelay);
  EXPECT_EQ(quiet_.count("connect: direct path=LAN"), 1u);
  EXPECT_EQ(roles(relay_), (std::vector<std::string>{"host", "lookup"})) << "no relay join";
  EXPECT_TRUE(relay_.bridged().empty());
  EXPECT_EQ(host_->latestSession()->queryValue("device"), "viewer-test");
}

TEST_F(ConnectByIDTest, WithoutADirectPathTheRelayCarriesOnlySealedBytes) {
  attach(endpoint_->url());
  auto app = appOver({endpoint_->url()});
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  EXPECT_EQ(app->transportLabel(), "relay");
  EXPECT_TRUE(app->snapshot().viaRelay);
  EXPECT_EQ(quiet_.count("connect: no quick direct path — relay"), 1u);
  EXPECT_EQ(quiet_.count("connect: session up relay=true"), 1u);
  EXPECT_EQ(app->recalledPath(kHostID), "") << "a relay link remembers no path";
  EXPECT_EQ(roles(relay_), (std::vector<std::string>{"host", "lookup", "viewer", "host-join"}));

  const std::string secret = "meet at the north door at nine";
  app->sendChat(secret);
  auto chat = host_->log().waitFor(isInbound("chat"), 10s);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->msg->Text, secret);

  // Both ways went through the relay, and it saw nothing it could read after the key exchange.
  size_t toHost = 0, toViewer = 0;
  for (const auto& message : relay_.bridged()) {
    ASSERT_FALSE(message.payload.empty());
    (message.direction == fakerelay::Bridged::Direction::ViewerToHost ? toHost : toViewer) += 1;
    if (message.payload[0] == kChannelHandshake) continue;
    for (const char* plain : {"viewerinfo", "consent", "accepted", "\"kind\"", "north door"})
      EXPECT_FALSE(contains(message.payload, plain)) << plain;
  }
  EXPECT_GE(toHost, 4u);    // two exchange frames, "viewerinfo", the chat
  EXPECT_GE(toViewer, 3u);  // two exchange frames, "consent"
}

TEST_F(ConnectByIDTest, OfflineHostIsRefusedWithoutADial) {
  auto app = appOver({endpoint_->url()});
  app->connect();
  EXPECT_EQ(app->state(), kStateError);
  EXPECT_EQ(app->errMsg(),
            "Host 123 456 7890 is not reachable through the relay right now. Check that it is running. A machine on "
            "your own network can still be reached by typing its address.");
  EXPECT_TRUE(logHas(*app, "connect refused: " + app->errMsg()));
  EXPECT_EQ(roles(relay_), std::vector<std::string>{"lookup"});
}

TEST_F(ConnectByIDTest, FailsOverToTheSecondRelay) {
  fakerelay::FakeRelay second;
  auto up = second.listen();
  ASSERT_TRUE(up) << up.error().text();
  attach((*up)->url());
  const std::string downURL = endpoint_->url();
  endpoint_->close();  // the first relay refuses connections from now on

  auto app = appOver({downURL, (*up)->url()});
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  EXPECT_EQ(app->transportLabel(), "relay");
  EXPECT_TRUE(relay_.requests().empty());
  EXPECT_EQ(roles(second), (std::vector<std::string>{"host", "lookup", "viewer", "host-join"}));
  EXPECT_EQ(client_->Endpoints().front(), (*up)->url()) << "the endpoint that answered is tried first next time";
  app->disconnect();
  attached_.reset();  // before `second` goes
}

TEST_F(ConnectByIDTest, HostGoingOfflineMidSessionIsADropThatReconnects) {
  attach(endpoint_->url());
  auto app = appOver({endpoint_->url()}, &fast_);
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));

  attached_->detach();  // the relay tells the viewer "host-offline"
  // State 0 with the drop's text (the log lines say so; the state itself moves on with the
  // first attempt soon after).
  ASSERT_TRUE(eventually([&] { return logHas(*app, "session ended: host went offline"); }));
  // The quiet line follows the session log's line: wait for it too.
  EXPECT_TRUE(eventually(
      [&] { return quiet_.count("session end: host went offline manual=false") == 1; }));
  ASSERT_TRUE(eventually([&] { return quiet_.count("auto-reconnect: attempt") >= 1; }));

  // While the host is away the attempts are refused; once it is back one of them gets through.
  attach(endpoint_->url());
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  EXPECT_TRUE(eventually([&] { return quiet_.count("auto-reconnect: reconnected") == 1; }));
  EXPECT_EQ(host_->log().count(isInbound("viewerinfo")), 2u);
}

}  // namespace
}  // namespace viewerapp::testing_support
