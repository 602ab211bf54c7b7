// The program's start-up services with the session engine: "-host", "-e2e" and "-connect" reach
// a real host.
#include <gtest/gtest.h>

#include "base/build_settings.h"
#include "base/task.h"
#include "fakegateway/fake_gateway.h"
#include "portmap/portmap.h"
#include "relay/relay.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/window/desk_startup_services.h"

namespace viewerapp::testing_support {
namespace {

// The desk's own services stay unresolved: these steps never reach the window.
class SessionStartupTest : public SessionTest {
 protected:
  deskServices desk_;
};

// Start-up's gateway step: one search on the process's port mapper, in the background, so the
// first window never waits for the router; the mappings after it find the gateway list cached.
TEST(SessionStartupGatewayTest, PrewarmSearchesOnceInTheBackgroundAndFillsTheCache) {
  using namespace std::chrono_literals;
  auto responder = fakegateway::FakeSsdpResponder::start({fakegateway::ssdpAnswer("http://127.0.0.1:5010/igd.xml")});
  ASSERT_TRUE(responder.has_value()) << responder.error().text();
  portmap::Options options;
  options.targets.ssdpGroup = (*responder)->address();
  options.targets.policy = portmap::AddressPolicy::AdmitLoopbackForTests;
  options.timing.search = 1s;
  auto mapper = portmap::Mapper::make(options);
  portmap::setProcessMapper(mapper);

  deskServices desk;
  DeskStartupServices services(desk);
  const auto started = std::chrono::steady_clock::now();
  services.prewarmGateway();
  EXPECT_LT(std::chrono::steady_clock::now() - started, options.timing.search) << "start-up does not wait for the search";
  EXPECT_FALSE(mapper->cacheFilled());

  ASSERT_TRUE(base::waitForBackgroundTasks(10s));
  EXPECT_EQ(mapper->cachedLocations(), std::vector<std::string>{"http://127.0.0.1:5010/igd.xml"});
  EXPECT_EQ((*responder)->searches().size(), 5u) << "one search of five datagrams";
  portmap::setProcessMapper(nullptr);
}

TEST_F(SessionStartupTest, FirstTabConnectsWithItsKeyAndStoresItOnceItKeyed) {
  fakehost::Options options;
  options.key = "918273";
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  DeskStartupServices services(desk_, this->services());

  auto tab = services.newTab("127.0.0.1", (*host)->port(), /*control=*/false);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->host(), "127.0.0.1");
  auto app = services.firstSession();
  ASSERT_TRUE(app);
  apps_.push_back(app);
  EXPECT_FALSE(app->controlAllowed()) << "\"-view\" asks for no control";

  services.setE2EKeyForHost(tab->host(), "918273");
  EXPECT_TRUE(keys_.e2eKeys()->keys.empty()) << "a key that has not keyed a link yet is not stored";
  services.connect(tab);
  EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
  // The host listens on a port of its own, so the key is filed under the address with that port.
  const std::string name = "127.0.0.1:" + std::to_string((*host)->port());
  EXPECT_EQ(keys_.e2eKeys()->keys.at(name), "918273");
  EXPECT_EQ(app->prefsCopy().e2eKeys.at(name), "918273") << "the session's copy follows";
  auto session = (*host)->latestSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->queryValue("role"), "view");

  // A key for another host goes to the key store alone.
  services.setE2EKeyForHost("10.0.0.9", "55555");
  EXPECT_EQ(keys_.e2eKeyForHost("10.0.0.9"), "55555");
}

// "-e2e" with the built-in key against a host on the shipped key, while the user has a default
// key of their own: the session keys with the key it was given, and the built-in key is still
// never stored without an explicit save.
TEST_F(SessionStartupTest, TheBuiltInKeyGivenOnTheCommandLineBeatsTheUsersDefault) {
  keys_.saveE2EKeyForHost("", "MY-OWN-DEFAULT");
  fakehost::Options options;
  options.key = std::string(base::build::kBuiltinE2EKey);
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  DeskStartupServices services(desk_, this->services());
  auto tab = services.newTab("127.0.0.1", (*host)->port(), /*control=*/true);
  ASSERT_TRUE(tab);
  auto app = services.firstSession();
  ASSERT_TRUE(app);
  apps_.push_back(app);

  services.setE2EKeyForHost(tab->host(), std::string(base::build::kBuiltinE2EKey));
  services.connect(tab);
  EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
  EXPECT_TRUE(keys_.e2eKeys()->keys.empty());
  EXPECT_EQ(keys_.e2eKeys()->def, "MY-OWN-DEFAULT");
}

TEST_F(SessionStartupTest, StartUpPutsTheBuiltInRelayEndpointsBack) {
  relay::SetEndpoints({"ws://127.0.0.1:1/ws"});
  DeskStartupServices services(desk_, this->services());
  services.clearRelayEndpoints();
  EXPECT_EQ(relay::Endpoints(), relay::builtinEndpoints());
}

}  // namespace
}  // namespace viewerapp::testing_support
