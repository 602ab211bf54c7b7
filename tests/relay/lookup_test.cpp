// Lookup and Dial against fake relays on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/net/errors.h"
#include "base/text.h"
#include "fakerelay/fake_relay.h"
#include "fakerelay/host_agent.h"
#include "relay/relay.h"
#include "support/temp_dir.h"
#include "wstest/listener.h"
#include "wstest/test_pki.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kHostId = "1234567890";

relay::ClientOptions clientOptions(std::vector<std::string> endpoints, base::Clock* clock = nullptr) {
  relay::ClientOptions options;
  options.builtinEndpoints = std::move(endpoints);
  options.signingKey = base::build::kRelaySigningKey;  // what the fake relay checks with
  options.clock = clock;
  return options;
}

fakerelay::HostInfo hostInfo() {
  fakerelay::HostInfo info;
  info.id = kHostId;
  info.lan = {"192.168.1.4", "10.0.0.2"};
  info.ip6 = {"2001:db8::5"};
  info.port = 9150;
  info.mapped = 40000;
  info.nat = "symmetric";
  info.version = "3.0.35";
  info.reflexive = "203.0.113.5";
  return info;
}

std::unique_ptr<fakerelay::HostAgent> attachHost(const std::string& url, fakerelay::HostInfo info = hostInfo()) {
  auto agent = fakerelay::HostAgent::connect(url, std::move(info), nullptr);
  EXPECT_TRUE(agent.has_value()) << agent.error().text();
  return agent ? std::move(*agent) : nullptr;
}

fakerelay::Endpoint* listen(fakerelay::FakeRelay& relay, fakerelay::EndpointOptions options = {}) {
  auto endpoint = relay.listen(std::move(options));
  EXPECT_TRUE(endpoint.has_value()) << endpoint.error().text();
  return endpoint.value_or(nullptr);
}

TEST(Lookup, GivesTheHostsCandidatesAndSkipsNoise) {
  fakerelay::FakeRelay relay;
  auto* endpoint = listen(relay);
  ASSERT_NE(endpoint, nullptr);
  auto host = attachHost(endpoint->url());
  ASSERT_NE(host, nullptr);
  // Before the answer the relay sends an unrelated notice, a binary message and broken JSON.
  relay.setNoise(true);

  relay::Client client(clientOptions({endpoint->url()}));
  auto found = client.Lookup("123 456 7890");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  relay::Candidates expected;
  expected.Online = true;
  expected.Reflexive = "203.0.113.5";
  expected.LAN = {"192.168.1.4", "10.0.0.2"};
  expected.IP6 = {"2001:db8::5"};
  expected.Port = 9150;
  expected.Mapped = 40000;
  expected.Nat = "symmetric";
  expected.Version = "3.0.35";
  EXPECT_EQ(*found, expected);

  // The request: normalised target, a view token the relay accepted, the (empty) account key,
  // keys in alphabetical order.
  const auto requests = endpoint->requests();
  ASSERT_EQ(requests.size(), 2u);  // the host's registration, then the lookup
  const std::string prefix = R"({"account":"","role":"lookup","target":"1234567890","token":")";
  ASSERT_EQ(requests[1].rfind(prefix, 0), 0u) << requests[1];
  const std::string token = requests[1].substr(prefix.size(), requests[1].size() - prefix.size() - 2);
  EXPECT_EQ(requests[1].substr(requests[1].size() - 2), "\"}");
  const auto parts = base::split(token, ".");
  ASSERT_EQ(parts.size(), 3u) << token;
  EXPECT_TRUE(base::parseInt(parts[0]).has_value()) << token;
  EXPECT_EQ(parts[1], "view");
  EXPECT_EQ(parts[2].size(), 64u);
}

TEST(Lookup, SamePublicWhenViewerAndHostShareAnAddress) {
  fakerelay::FakeRelay relay;
  auto* endpoint = listen(relay);
  ASSERT_NE(endpoint, nullptr);
  auto info = hostInfo();
  info.reflexive.reset();  // the relay reports the address the host came from: 127.0.0.1
  auto host = attachHost(endpoint->url(), info);
  ASSERT_NE(host, nullptr);
  relay::Client client(clientOptions({endpoint->url()}));
  auto found = client.Lookup(kHostId);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(found->Reflexive, "127.0.0.1");
  EXPECT_TRUE(found->SamePublic);
}

TEST(Lookup, OfflineHostIsASuccessfulAnswer) {
  fakerelay::FakeRelay relay;
  auto* endpoint = listen(relay);
  ASSERT_NE(endpoint, nullptr);
  relay::Client client(clientOptions({endpoint->url()}));
  auto found = client.Lookup(kHostId);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_FALSE(found->Online);
  EXPECT_EQ(found->Reason, "not-connected");
  EXPECT_EQ(client.Endpoints().front(), endpoint->url());
}

// The lookup's clock runs twice as fast as real time: the silent wait takes 2 s. One clock paces
// every limit of the lookup, so a faster one shrinks the answering endpoint's limits too (its
// WebSocket handshake and its own answer), and every real millisecond the two handshakes and the
// answer take counts many times over against the upper bound: at ten times, a loaded machine
// spent the half second that left.
TEST(Lookup, SilentEndpointTimesOutAfterFourSecondsThenTheNextAnswers) {
  base::ScaledClock clock(2);
  fakerelay::FakeRelay relay;
  auto* silent = listen(relay);
  auto* answering = listen(relay);
  ASSERT_NE(silent, nullptr);
  ASSERT_NE(answering, nullptr);
  silent->setBehaviour(fakerelay::Behaviour::Silent);
  auto host = attachHost(answering->url());
  ASSERT_NE(host, nullptr);

  relay::Client client(clientOptions({silent->url(), answering->url()}, &clock));
  const auto start = clock.now();
  auto found = client.Lookup(kHostId);
  const auto elapsed = clock.now() - start;
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_TRUE(found->Online);
  EXPECT_EQ(silent->requests().size(), 1u);
  // 4 s on the lookup's clock, and not the 10 s of a handshake limit.
  EXPECT_GE(elapsed, 4s);
  EXPECT_LT(elapsed, 9s);
  EXPECT_EQ(client.Endpoints(), (std::vector<std::string>{answering->url(), silent->url()}));
}

TEST(Lookup, FailsOverToASecondRelayAndReportsTheFirstError) {
  fakerelay::FakeRelay first;
  fakerelay::FakeRelay second;
  auto* down = listen(first);
  auto* up = listen(second);
  ASSERT_NE(down, nullptr);
  ASSERT_NE(up, nullptr);
  const std::string downUrl = down->url();
  down->close();  // connects to it are refused now
  auto host = attachHost(up->url());
  ASSERT_NE(host, nullptr);

  relay::Client client(clientOptions({downUrl, up->url()}));
  auto found = client.Lookup(kHostId);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_TRUE(found->Online);
  EXPECT_EQ(client.Endpoints().front(), up->url());

  // With both down the error is the one of the endpoint tried first (now the preferred one).
  const uint16_t upPort = up->port();
  up->close();
  auto failed = client.Lookup(kHostId);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().text().find(":" + std::to_string(upPort)), std::string::npos) << failed.error().text();
  EXPECT_NE(failed.error().text().find("refused"), std::string::npos) << failed.error().text();
}

TEST(Lookup, ConcurrentLookupsShareTheEndpointState) {
  fakerelay::FakeRelay relay;
  auto* down = listen(relay);
  auto* up = listen(relay);
  ASSERT_NE(down, nullptr);
  ASSERT_NE(up, nullptr);
  const std::string downUrl = down->url();
  down->close();
  auto host = attachHost(up->url());
  ASSERT_NE(host, nullptr);

  relay::Client client(clientOptions({downUrl, up->url()}));
  constexpr int kLookups = 4;
  std::vector<std::optional<bool>> online(kLookups);
  {
    std::vector<std::jthread> lookups;
    for (int i = 0; i < kLookups; ++i) {
      lookups.emplace_back([&, i] {
        auto found = client.Lookup(kHostId);
        if (found) online[i] = found->Online;
      });
    }
  }
  for (int i = 0; i < kLookups; ++i) EXPECT_EQ(online[i], std::optional<bool>(true)) << i;
  EXPECT_EQ(client.Endpoints(), (std::vector<std::string>{up->url(), downUrl}));
}

TEST(Lookup, RefusedUpgradeFailsOverToo) {
  fakerelay::FakeRelay relay;
  auto* refusing = listen(relay);
  auto* answering = listen(relay);
  ASSERT_NE(refusing, nullptr);
  ASSERT_NE(answering, nullptr);
  refusing->setBehaviour(fakerelay::Behaviour::RefuseUpgrade);
  relay::Client client(clientOptions({refusing->url(), answering->url()}));
  auto found = client.Lookup(kHostId);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(client.Endpoints().front(), answering->url());
}

class LookupTls : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = wstest::makeTestPki(dir_.path());
    ASSERT_TRUE(made.has_value()) << made.error().text();
    trust_ = std::make_unique<testsupport::ScopedEnv>("SSL_CERT_FILE", made->caFile);
    auto context = wstest::serverContext(*made);
    ASSERT_TRUE(context.has_value()) << context.error().text();
    context_ = std::move(*context);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedEnv> trust_;
  ws::SslCtxPtr context_;
};

bool hasAccount(const std::string& request, std::string* value = nullptr) {
  auto parsed = base::parseJson(request);
  if (!parsed || !parsed->contains("account")) return false;
  if (value != nullptr) *value = (*parsed)["account"].get<std::string>();
  return true;
}

TEST_F(LookupTls, AccountKeyTravelsOnlyOverTls) {
  fakerelay::FakeRelay relay;
  auto* plain = listen(relay);
  fakerelay::EndpointOptions tlsOptions;
  tlsOptions.tls = context_.get();
  tlsOptions.path = "/relay";
  auto* secure = listen(relay, tlsOptions);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(secure, nullptr);
  ASSERT_EQ(secure->url().rfind("wss://", 0), 0u);
  auto host = attachHost(plain->url());
  ASSERT_NE(host, nullptr);

  relay::Client client(clientOptions({plain->url(), secure->url()}));

  // No key: the plain endpoint comes first and the empty key is sent.
  ASSERT_TRUE(client.Lookup(kHostId).has_value());
  std::string sent = "unset";
  ASSERT_EQ(plain->requests().size(), 2u);
  EXPECT_TRUE(hasAccount(plain->requests().back(), &sent));
  EXPECT_EQ(sent, "");

  // With a key: the TLS endpoint first, carrying it.
  client.SetAccount("portal-key-123");
  ASSERT_TRUE(client.Lookup(kHostId).has_value());
  ASSERT_EQ(secure->requests().size(), 1u);
  EXPECT_TRUE(hasAccount(secure->requests().back(), &sent));
  EXPECT_EQ(sent, "portal-key-123");

  // TLS endpoint down: the plain one answers, and the key is left out there.
  secure->close();
  auto found = client.Lookup(kHostId);
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_TRUE(found->Online);
  ASSERT_EQ(plain->requests().size(), 3u);
  EXPECT_FALSE(hasAccount(plain->requests().back()));
  for (const std::string& request : plain->requests()) EXPECT_EQ(request.find("portal-key-123"), std::string::npos);
}

TEST(Dial, SignallingConnectionsRefuseMessagesOverOneMebibyte) {
  auto listener = wstest::Listener::start([](std::shared_ptr<ws::Conn> conn, const wstest::Upgraded&, std::stop_token) {
    auto request = conn->ReadMessage();
    if (!request) return;
    // A "candidates" answer padded past the limit: reading it must fail, not allocate it.
    std::string huge = R"({"type":"candidates","online":true,"pad":")" + std::string(relay::kSignallingReadLimit, 'x') + "\"}";
    (void)conn->WriteMessage(ws::kText, huge);
    (void)conn->ReadMessage();
  });
  ASSERT_TRUE(listener.has_value()) << listener.error().text();
  relay::Client client(clientOptions({(*listener)->url("/ws")}));

  auto dialled = client.Dial();
  ASSERT_TRUE(dialled.has_value()) << dialled.error().text();
  EXPECT_EQ(dialled->url, (*listener)->url("/ws"));
  EXPECT_EQ(dialled->conn->ReadLimit(), relay::kSignallingReadLimit);
  (void)dialled->conn->Close();

  auto found = client.Lookup(kHostId);
  ASSERT_FALSE(found.has_value());
  EXPECT_TRUE(found.error().is(ws::kErrReadLimit)) << found.error().text();
}

}  // namespace
