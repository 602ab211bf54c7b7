// The join through the relay: the request, "ready" and the session carried over the joined
// WebSocket, the relay's refusals as errors, and the limits before and after "ready".
#include <gtest/gtest.h>

#include "base/net/errors.h"
#include "fakehost/fake_host.h"
#include "fakehost/relay_attachment.h"
#include "fakerelay/fake_relay.h"
#include "relay_fixture.h"
#include "viewerapp/session/dial.h"
#include "vtransport/ws_transport.h"

namespace viewerapp {
namespace {

using namespace relay_testing;
using fakehost::isEvent;

constexpr const char* kHostID = "1234567890";

// The cast gives null for a link that is not carried by a WebSocket; -1 then fails the comparison
// with kLinkReadLimit instead of crashing the test.
int64_t readLimitOf(client& link) {
  auto* ws = dynamic_cast<vtransport::WS*>(&link.transport());
  return ws == nullptr ? -1 : ws->conn().ReadLimit();
}

TEST(DialRelay, JoinsTheHostAndCarriesTheKeyedSession) {
  fakerelay::FakeRelay relay;
  auto endpoint = relay.listen();
  ASSERT_TRUE(endpoint) << endpoint.error().text();
  auto host = fakehost::FakeHost::start({});
  ASSERT_TRUE(host) << host.error().text();
  auto attached = fakehost::RelayAttachment::attach(**host, (*endpoint)->url());
  ASSERT_TRUE(attached) << attached.error().text();
  relay.setNoise(true);  // the viewer must skip what comes before "ready"

  // The options hold a bare pointer to this client, so the client has to stay alive for as long as
  // the dial uses them.
  auto client = relayClient({(*endpoint)->url()});
  relayDialOptions options;
  options.relay = client.get();
  // The third argument asks for control: it shows up below as ".control." in the token and as role
  // "control" in the session's query.
  auto link = dialRelay(kHostID, "viewer-test", true, options);
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_EQ((*link)->pathKind(), "");
  EXPECT_EQ(readLimitOf(**link), kLinkReadLimit);

  // The request: keys in alphabetical order, a control token for the target.
  std::string viewer;
  // The host's attachment talks to the same endpoint, so the viewer's request is picked out by its
  // role and not by its position.
  for (const auto& request : (*endpoint)->requests()) {
    if (request.find(R"("role":"viewer")") != std::string::npos) viewer = request;
  }
  // The prefix ends at the opening quote of the token, because the token's value is not fixed;
  // only its ".control." part is checked. The account is present but empty, as none was set on the
  // client.
  const std::string prefix = R"({"account":"","device":"viewer-test","role":"viewer","target":"1234567890","token":")";
  EXPECT_EQ(viewer.rfind(prefix, 0), 0u) << viewer;
  EXPECT_NE(viewer.find(".control."), std::string::npos) << viewer;

  // The joined WebSocket carries the session: the key exchange with the host works over it.
  ASSERT_TRUE((*link)->handshakeE2E(base::build::kBuiltinE2EKey));
  // The host logs the exchange in its own time, so the test waits for the event before it looks at
  // latestSession().
  ASSERT_TRUE((*host)->log().waitFor(isEvent("handshake"), 10s));
  EXPECT_EQ((*host)->latestSession()->queryValue("role"), "control");
  EXPECT_EQ((*host)->latestSession()->queryValue("device"), "viewer-test");
  (*link)->close();
  (*attached)->detach();
}

// Each case plays one script of relay messages to a fresh dial. Messages that are not understood
// are skipped until "ready" joins or a refusal ends the dial, and a refusal has to carry both its
// exact text and a cause that is() can match.
TEST(DialRelay, AnswersOfTheRelay) {
  // 2 << 20 is 2,097,152 bytes of padding inside well-formed JSON, so the size and not the form of
  // the message is what gets it refused.
  const std::string hugeNotice = R"({"type":"notice","pad":")" + std::string(2 << 20, 'x') + "\"}";
  const struct {
    const char* name;
    std::vector<std::string> answers;  // texts the relay sends, in order ("<binary>" for a binary message)
    std::string error;                 // "" : joined
    // Stays null for the cases that join; it is dereferenced below only where an error text is
    // expected.
    const base::Error* kind = nullptr;  // the cause the error wraps, for the words a person reads
  } cases[] = {
      {"unknown type, then ready", {R"({"type":"queued"})", R"({"TYPE":"ready"})"}, ""},
      {"noise, then ready", {"<binary>", "{not json", R"(["ready"])", R"({"type":"ready"})"}, ""},
      {"an error without a text message is no error", {R"({"type":"error","message":5})", R"({"type":"ready"})"}, ""},
      {"error", {R"({"type":"error","message":"bad token"})"}, "relay: bad token", &kRelayRefused},
      {"host offline", {R"({"type":"host-offline"})"}, "host 1234567890 is offline (not reachable via the relay)",
       &kRelayHostOffline},
      {"busy", {R"({"type":"busy"})"}, "host 1234567890 is busy (too many viewers)", &kRelayHostBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay relay([&](int, const std::string&, ws::Conn& conn) {
      for (const std::string& answer : c.answers) {
        if (answer == "<binary>") {
          (void)conn.WriteMessage(ws::kBinary, std::string_view("\x02\x01", 2));
        } else {
          sendText(conn, answer);
        }
      }
      // The connection is held after the last answer so that the dial's result comes from the
      // messages and not from a closing connection.
      holdOpen(conn);
    });
    auto client = relayClient({relay.url()});
    relayDialOptions options;
    options.relay = client.get();
    auto link = dialRelay(kHostID, "viewer-test", false, options);
    if (c.error.empty()) {
      ASSERT_TRUE(link) << link.error().text();
      EXPECT_EQ(readLimitOf(**link), kLinkReadLimit);
      (*link)->close();
    } else {
      ASSERT_FALSE(link);
      // The whole text is compared, so the host id from kHostID must appear in the offline and
      // busy messages exactly as given.
      EXPECT_EQ(link.error().text(), c.error);
      EXPECT_TRUE(link.error().is(*c.kind));
    }
    const base::Json request = relay.request(0);
    ASSERT_TRUE(request.is_object());
    // Control was false for this dial, hence ".view." in the token. The default "" makes a request
    // without a token fail this check rather than throw.
    EXPECT_NE(request.value("token", "").find(".view."), std::string::npos);
  }

  // Before "ready" the connection is a signalling one: a huge text is refused, not allocated.
  ScriptedRelay flooding([&](int, const std::string&, ws::Conn& conn) {
    // A notice of a harmless type would be skipped and the following "ready" would join, so a
    // failed dial shows that the read limit applied first.
    sendText(conn, hugeNotice);
    sendText(conn, R"({"type":"ready"})");
    holdOpen(conn);
  });
  auto client = relayClient({flooding.url()});
  relayDialOptions options;
  options.relay = client.get();
  auto refused = dialRelay(kHostID, "viewer-test", true, options);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ws::kErrReadLimit)) << refused.error().text();
}

// With no endpoint that answers, the error must match kRelayUnreachable, whether the dials failed
// or there was nothing to dial.
TEST(DialRelay, UnreachableRelayNamesTheFirstEndpointsError) {
  // Starting a listener and stopping it again yields a real loopback URL on which nobody answers
  // any more.
  auto down = wstest::Listener::start([](std::shared_ptr<ws::Conn>, const wstest::Upgraded&, std::stop_token) {});
  ASSERT_TRUE(down);
  const std::string downURL = (*down)->url("/ws");
  (*down)->stop();
  const struct {
    std::vector<std::string> endpoints;
    std::string start;
  } cases[] = {
      {{downURL, "ws://127.0.0.1:1/ws"}, "relay unreachable: "},
      {{}, "relay unreachable: no relay endpoint configured"},
  };
  for (const auto& c : cases) {
    auto client = relayClient(c.endpoints);
    relayDialOptions options;
    options.relay = client.get();
    auto link = dialRelay(kHostID, "viewer-test", true, options);
    ASSERT_FALSE(link);
    // Only the start is compared, since the rest of a failed dial's text depends on the system's
    // own error.
    EXPECT_EQ(link.error().text().rfind(c.start, 0), 0u) << link.error().text();
    EXPECT_TRUE(link.error().is(kRelayUnreachable));
    if (!c.endpoints.empty()) {
      // Both endpoints fail, and the first one's port in the text shows whose error was kept. The
      // case without endpoints has no port to look for.
      EXPECT_NE(link.error().text().find(":" + std::to_string((*down)->port())), std::string::npos)
          << "the first endpoint's error: " << link.error().text();
    }
  }
}

TEST(DialRelay, WaitsTwentySecondsForReady) {
  // The relay and the dial share this clock, so start, end and the arrival time lie on one time
  // line and can be subtracted. It is declared first because both hold on to it and must be gone
  // before it is.
  base::ScaledClock clock(20);
  ScriptedRelay silent([](int, const std::string&, ws::Conn& conn) { holdOpen(conn); }, clock);
  auto client = relayClient({silent.url()});
  relayDialOptions options;
  options.relay = client.get();
  options.clock = &clock;
  const auto start = clock.now();
  auto link = dialRelay(kHostID, "viewer-test", true, options);
  const auto end = clock.now();
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().is(base::net::kErrTimeout)) << link.error().text();
  // Not before 20 s from the call; not much later than 20 s from the request.
  EXPECT_GE(end - start, 20s);
  // Guards the index below, and shows that the dial did not connect a second time while it waited.
  ASSERT_EQ(silent.arrivals().size(), 1u);
  // The 15 s above the expected 20 s are slack for a busy machine, measured on the same clock.
  EXPECT_LT(end - silent.arrivals()[0], 35s);
}

// Two dials through one client, before and after SetAccount, show what the key changes in the
// request: the first has an empty "account", the second has no such field at all.
TEST(DialRelay, AccountKeyStaysOffAPlainEndpoint) {
  ScriptedRelay relay([](int, const std::string&, ws::Conn& conn) {
    // "busy" ends each dial at once, so neither waits for the "ready" limit; the results do not
    // matter, only the requests do.
    sendText(conn, R"({"type":"busy"})");
    holdOpen(conn);
  });
  auto client = relayClient({relay.url()});
  relayDialOptions options;
  options.relay = client.get();
  (void)dialRelay(kHostID, "viewer-test", true, options);
  client->SetAccount("portal-secret");
  (void)dialRelay(kHostID, "viewer-test", true, options);
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The default "missing" tells an absent field apart from one that is present and empty.
  EXPECT_EQ(relay.request(0).value("account", "missing"), "");
  EXPECT_FALSE(relay.request(1).contains("account")) << requests[1];
  // Searches the raw text, so the key would be found under any field name.
  EXPECT_EQ(requests[1].find("portal-secret"), std::string::npos);
}

}  // namespace
}  // namespace viewerapp
