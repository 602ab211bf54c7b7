// Start-up's first tab with the session engine: "-host", "-e2e" and "-connect" reach a real host.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "relay/relay.h"
#include "viewerapp/session/session_startup_services.h"

namespace viewerapp::testing_support {
namespace {

using SessionStartupTest = SessionTest;

TEST_F(SessionStartupTest, FirstTabStoresItsKeyAndConnects) {
  fakehost::Options options;
  options.key = "918273";
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  // The new variable hides the fixture's method of the same name within its own initialiser, hence
  // this->.
  SessionStartupServices services(this->services());

  auto tab = services.newTab("127.0.0.1", (*host)->port(), /*control=*/false);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->host(), "127.0.0.1");
  auto app = services.firstSession();
  ASSERT_TRUE(app);
  apps_.push_back(app);
  EXPECT_FALSE(app->controlAllowed()) << "\"-view\" asks for no control";

  // Set before connecting, since the host was started with this key. The session already exists
  // and holds its own copy of the preferences, so storing the key must update that copy as well.
  services.setE2EKeyForHost(tab->host(), "918273");
  EXPECT_EQ(app->prefsCopy().e2eKeys.at("127.0.0.1"), "918273") << "the session's copy follows";
  services.connect(tab);
  EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
  auto session = (*host)->latestSession();
  ASSERT_TRUE(session);
  // The host's side of control=false: the viewer asked for the "view" role when it connected.
  EXPECT_EQ(session->queryValue("role"), "view");

  // A key for another host goes to the key store alone.
  services.setE2EKeyForHost("10.0.0.9", "55555");
  EXPECT_EQ(keys_.e2eKeyForHost("10.0.0.9"), "55555");
}

TEST_F(SessionStartupTest, StartUpPutsTheBuiltInRelayEndpointsBack) {
  // Replaces the endpoints first, so the comparison below can only hold if clearRelayEndpoints
  // really undoes it.
  relay::SetEndpoints({"ws://127.0.0.1:1/ws"});
  SessionStartupServices services(this->services());
  services.clearRelayEndpoints();
  EXPECT_EQ(relay::Endpoints(), relay::builtinEndpoints());
}

}  // namespace
}  // namespace viewerapp::testing_support
