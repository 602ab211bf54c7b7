// The fake host attached to a fake relay: what it registers, the viewers the relay joins to it,
// and what happens when it stops or lets go of the relay.
#include <gtest/gtest.h>

#include <chrono>

#include "fakehost/fake_host.h"
#include "fakehost/relay_attachment.h"
#include "fakerelay/fake_relay.h"
#include "relay/client.h"
#include "viewerapp/session/dial.h"

using namespace std::chrono_literals;

namespace fakehost {
namespace {

std::unique_ptr<relay::Client> clientOf(const std::string& url) {
  relay::ClientOptions options;
  options.builtinEndpoints = {url};
  options.signingKey = base::build::kRelaySigningKey;
  return std::make_unique<relay::Client>(std::move(options));
}

TEST(FakeHostRelay, ReachableByIDUntilItStopsOrLetsGo) {
  fakerelay::FakeRelay relay;
  auto endpoint = relay.listen();
  ASSERT_TRUE(endpoint) << endpoint.error().text();
  Options options;
  options.identity.id = "2468013579";
  auto host = FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  auto attached = RelayAttachment::attach(**host, (*endpoint)->url());
  ASSERT_TRUE(attached) << attached.error().text();
  EXPECT_TRUE((*attached)->attached());

  // What the relay reports: the loopback address at the host's port, no public address.
  auto client = clientOf((*endpoint)->url());
  auto found = client->Lookup("2468013579");
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_TRUE(found->Online);
  EXPECT_EQ(found->LAN, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(found->Port, (*host)->port());
  EXPECT_EQ(found->Reflexive, "");

  // A viewer joined through the relay is served like a direct one, with the same query.
  viewerapp::relayDialOptions through;
  through.relay = client.get();
  auto link = viewerapp::dialRelay("2468013579", "viewer-9", false, through);
  ASSERT_TRUE(link) << link.error().text();
  ASSERT_TRUE((*link)->handshakeE2E(base::build::kBuiltinE2EKey));
  ASSERT_TRUE((*host)->log().waitFor(isEvent("handshake"), 10s));
  auto session = (*host)->latestSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->query(), (Query{{"device", "viewer-9"}, {"e2e", "1"}, {"role", "view"}}));
  EXPECT_EQ((*host)->liveSessions().size(), 1u);
  (*link)->close();

  // A stopped host turns joined viewers away: their key exchange finds the link closed.
  (*host)->stop();
  auto refused = viewerapp::dialRelay("2468013579", "viewer-9", false, through);
  ASSERT_TRUE(refused) << "the relay still joins: the host holds its relay connection";
  EXPECT_FALSE((*refused)->handshakeE2E(base::build::kBuiltinE2EKey));
  (*refused)->close();

  (*attached)->detach();
  EXPECT_FALSE((*attached)->attached());
  EXPECT_TRUE(relay.waitForHost("2468013579", false, 10s));
}

}  // namespace
}  // namespace fakehost
