// One session per machine across windows: the home's connect opens a tab or brings the open one
// to front, and a tab's own Connect is refused when another window has the target.
#include "desk_fixture.h"
#include "viewerapp/side/side.h"
#include "viewerapp/side/tunnel_fixture.h"

namespace viewerapp::desk_testing {
namespace {

using OpenSessionTest = DeskTest;

TEST_F(OpenSessionTest, OpeningATargetMakesAConnectingTabWithItsKey) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->openSession("127.0.0.1:9", "4242");
  ASSERT_EQ(desk->tabs.size(), 1u);
  tab& t = *desk->tabs[0];
  EXPECT_FALSE(desk->homeActive);
  EXPECT_EQ(t.app->host(), "127.0.0.1");
  EXPECT_EQ(t.app->port(), 9);
  EXPECT_EQ(t.app->handshakeKey(), "4242");
  EXPECT_TRUE(t.ui->zvnCloseSession && t.ui->zvnFocusExisting) << "bound to a window with a home";
  EXPECT_TRUE(testing_support::eventually([&] { return t.app->state() != kStateNotConnected; }))
      << "connect was started";
}

// The key the home hands over is the tab's to try; the key store keeps it only once the tab's link
// keyed with it. A mistyped key is never kept.
TEST_F(OpenSessionTest, TheKeyIsKeptOnlyOnceTheLinkKeyed) {
  fakehost::Options options;
  options.key = "246810";
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  const std::string target = "127.0.0.1:" + std::to_string((*host)->port());
  auto desk = openMain();
  ASSERT_TRUE(desk);

  desk->openSession(target, "739512246810");
  ASSERT_EQ(desk->tabs.size(), 1u);
  App& wrong = *desk->tabs[0]->app;
  ASSERT_TRUE(testing_support::eventually([&] { return wrong.state() == kStateError; })) << wrong.errMsg();
  EXPECT_TRUE(keys_.e2eKeys()->keys.empty());

  desk->openSession(target, "246810");
  ASSERT_EQ(desk->tabs.size(), 2u);
  App& right = *desk->tabs[1]->app;
  ASSERT_TRUE(testing_support::eventually([&] { return right.state() == kStateConnected; })) << right.errMsg();
  EXPECT_EQ(keys_.e2eKeyForHost(target), "246810");
}

// Two hosts behind one address, on two ports, each opened with its own key: when the first one's
// link drops, its tab reconnects with its own key, not with the key the second tab was opened
// with, and each host's key is stored for it alone.
TEST_F(OpenSessionTest, AReconnectKeysWithItsOwnTargetsKeyWhenAnotherHostSharesTheAddress) {
  struct Side {
    const char* key;
    std::unique_ptr<fakehost::FakeHost> host;
    std::string target;
  } sides[] = {{"FRONT-1111", nullptr, ""}, {"BACK-2222", nullptr, ""}};
  auto desk = openMain();
  ASSERT_TRUE(desk);
  for (size_t i = 0; i < std::size(sides); ++i) {
    fakehost::Options options;
    options.key = sides[i].key;
    auto host = fakehost::FakeHost::start(options);
    ASSERT_TRUE(host) << host.error().text();
    sides[i].host = std::move(*host);
    sides[i].target = "127.0.0.1:" + std::to_string(sides[i].host->port());
    desk->openSession(sides[i].target, sides[i].key);
    ASSERT_EQ(desk->tabs.size(), i + 1);
    App& app = *desk->tabs[i]->app;
    ASSERT_TRUE(testing_support::eventually([&] { return app.state() == kStateConnected; }))
        << sides[i].key << ": " << app.errMsg();
  }

  App& front = *desk->tabs[0]->app;
  ASSERT_EQ(sides[0].host->closeAllSilently(), 1u);
  ASSERT_TRUE(testing_support::eventually([&] { return logHas(front, "reconnected"); }, 30s))
      << "state " << front.state() << ": " << front.errMsg();
  EXPECT_TRUE(testing_support::eventually([&] { return front.state() == kStateConnected; })) << front.errMsg();
  EXPECT_EQ(sides[0].host->log().count(fakehost::isEvent("handshake failed")), 0u);
  for (const Side& side : sides) EXPECT_EQ(keys_.e2eKeyForHost(side.target), side.key) << side.target;
}

// A target without a port (a bare IPv6 literal) is opened at the default port, not at the port an
// earlier session left in the preferences.
TEST_F(OpenSessionTest, ATargetWithoutAPortOpensAtTheDefaultPort) {
  ASSERT_TRUE(store_->savePrefsField([](Prefs& p) { p.port = 9300; }));
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->openSession("::1", "");
  ASSERT_EQ(desk->tabs.size(), 1u);
  EXPECT_EQ(desk->tabs[0]->app->host(), "::1");
  EXPECT_EQ(desk->tabs[0]->app->port(), 9150);
}

TEST_F(OpenSessionTest, ATargetOpenHereIsShownAndOneOpenElsewhereIsRefused) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->addTab();
  tab& first = *desk->tabs[0];
  const std::string firstHost = first.app->host();
  first.app->setState(kStateConnected, "");
  desk->showHome();

  desk->openSession(firstHost + ":9150", "");
  EXPECT_EQ(desk->tabs.size(), 2u) << "no second session";
  EXPECT_FALSE(desk->homeActive);
  EXPECT_EQ(desk->active, 0);

  // Connected in another window of the process.
  auto other = makeTab("10.9.9.9");
  markConnected(*other);
  desk->showHome();
  desk->openSession("10.9.9.9:9150", "");  // the home adds the default port
  EXPECT_EQ(desk->tabs.size(), 2u);
  EXPECT_TRUE(desk->homeActive);
  EXPECT_EQ(desk->home->connectErr, "That machine is already open in another ZVN window.");
}

TEST_F(OpenSessionTest, ATabsOwnConnectFocusesTheTabThatHasTheTargetOrIsRefused) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->addTab();
  tab& holder = *desk->tabs[0];
  tab& asking = *desk->tabs[1];
  holder.app->setState(kStateConnected, "");
  const std::string host = holder.app->host();
  const int port = holder.app->port();

  EXPECT_TRUE(asking.ui->zvnFocusExisting(host, port));
  EXPECT_EQ(desk->focusReqTab, &holder);
  EXPECT_EQ(desk->active, 1) << "brought to front only at the end of the frame";
  desktop_.settle();
  EXPECT_EQ(desk->active, 0);

  EXPECT_FALSE(holder.ui->zvnFocusExisting(host, port)) << "a tab may reconnect to its own target";

  auto elsewhere = makeTab("10.8.8.8");
  markConnected(*elsewhere);
  EXPECT_TRUE(asking.ui->zvnFocusExisting("10.8.8.8", 9150));
  EXPECT_EQ(asking.app->state(), kStateError);
  EXPECT_EQ(asking.app->errMsg(), "That machine is already open in another ZVN window.");
  EXPECT_FALSE(asking.ui->zvnFocusExisting("10.7.7.7", 9150)) << "nobody has it";
  EXPECT_FALSE(asking.ui->zvnFocusExisting("", 9150));
}

TEST_F(OpenSessionTest, EndingASessionFromInsideClosesItsTabAtTheEndOfTheFrame) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->addTab();
  tab* closing = desk->tabs[0].get();
  closing->ui->zvnCloseSession();
  EXPECT_EQ(desk->closeTabReq, closing);
  desktop_.settle();
  ASSERT_EQ(desk->tabs.size(), 1u);
  EXPECT_NE(desk->tabs[0].get(), closing);
  EXPECT_EQ(desk->closeTabReq, nullptr);
  EXPECT_TRUE(base::waitForBackgroundTasks(10s));
}

// A closed tab's tunnels stop listening: before, the ports stayed taken for the life of the
// process, and every connection to them waited 12 s for nothing.
TEST_F(OpenSessionTest, ClosingATabFreesItsTunnelsPorts) {
  env_.newTab = [this](const std::string& host, int port, bool control) {
    AppServices with = services();
    with.makeSide = [](App& app) { return std::make_unique<Side>(app); };
    auto t = viewerapp::newTab(host, port, control, std::move(with));
    apps_.push_back(t->app);
    return t;
  };
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->addTab();
  desk->addTab();
  App& closing = *desk->tabs[0]->app;
  App& staying = *desk->tabs[1]->app;
  const int closingPort = tunnel_testing::freePort();
  const int stayingPort = tunnel_testing::freePort();
  ASSERT_TRUE(closing.addTunnel(closingPort, "3389"));
  ASSERT_TRUE(staying.addTunnel(stayingPort, "3389"));

  desk->closeTab(0);
  EXPECT_TRUE(base::waitForBackgroundTasks(10s));
  EXPECT_TRUE(closing.tunnelSnapshot().empty());
  EXPECT_TRUE(tunnel_testing::portFree(closingPort));
  EXPECT_EQ(staying.tunnelSnapshot().size(), 1u) << "the other tab keeps its tunnel";
  EXPECT_FALSE(tunnel_testing::portFree(stayingPort));
}

}  // namespace
}  // namespace viewerapp::desk_testing
