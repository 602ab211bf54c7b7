// Port forwards through a real keyed session: a session connects to the fake host on loopback,
// the host relays the tunnel channel to an echo server, and a local application talks to the
// echo server through the session's local port.
#include <gtest/gtest.h>

#include <random>

#include "fakehost/fake_host.h"
#include "tunnel_crowd.h"
#include "tunnel_fixture.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/side/side.h"

namespace viewerapp::testing_support {
namespace {

using tunnel_testing::dialLocal;
using tunnel_testing::EchoServer;
using tunnel_testing::LocalCrowd;
using tunnel_testing::endsWithin;
using tunnel_testing::freePort;
using tunnel_testing::portFree;
using tunnel_testing::readExactly;

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = char(random());
  return out;
}

// The open messages the host received, as stream ids in order.
std::vector<uint32_t> opensSeen(fakehost::FakeHost& host) {
  std::vector<uint32_t> ids;
  for (const auto& entry : host.log().entries()) {
    if (entry.direction != fakehost::Direction::In || entry.channel != kChannelTunnel || entry.payload.size() < 5 ||
        entry.payload[4] != 'o')
      continue;
    ids.push_back(uint32_t(entry.payload[0]) << 24 | uint32_t(entry.payload[1]) << 16 |
                  uint32_t(entry.payload[2]) << 8 | uint32_t(entry.payload[3]));
  }
  return ids;
}

class TunnelEndToEndTest : public SessionTest {
 protected:
  void TearDown() override {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s)) << "session tasks did not end";
    if (host_) host_->stop();
  }

  AppServices withSide() {
    AppServices with = services();
    with.makeSide = [](App& app) { return std::make_unique<Side>(app); };
    return with;
  }

  std::shared_ptr<App> connected(fakehost::TunnelAnswer answer = fakehost::TunnelAnswer::Connect,
                                 bool logTraffic = true) {
    fakehost::Options options;
    options.logTraffic = logTraffic;
    options.tunnels.relay = true;
    options.tunnels.answer = answer;
    auto host = fakehost::FakeHost::start(options);
    EXPECT_TRUE(host) << host.error().text();
    if (!host) return nullptr;
    host_ = std::move(*host);
    auto app = makeApp("127.0.0.1", host_->port(), withSide());
    connect(*app);
    return app;
  }
  void connect(App& app) {
    EXPECT_TRUE(base::go("connect", [&app] { app.connect(); }));
    EXPECT_TRUE(eventually([&] { return app.state() == kStateConnected; })) << app.errMsg();
  }

  std::unique_ptr<fakehost::FakeHost> host_;
};

TEST_F(TunnelEndToEndTest, ALocalPortReachesAnEchoServerBehindTheHost) {
  EchoServer echo;
  auto app = connected();
  ASSERT_TRUE(app);
  const int port = freePort();
  ASSERT_TRUE(app->addTunnel(port, echo.target()));
  EXPECT_EQ(app->tunnelSnapshot(), (std::vector<tunnelInfo>{{port, echo.target(), "listening"}}));

  // Two applications at once, each with more than one chunk each way.
  auto first = dialLocal(port);
  auto second = dialLocal(port);
  ASSERT_TRUE(first && second);
  const std::string one = randomBytes(300 * 1024 + 7, 1);
  const std::string two = randomBytes(100 * 1024 + 3, 2);
  std::thread writer([&] {
    EXPECT_TRUE(first->writeAll(one));
    EXPECT_TRUE(second->writeAll(two));
  });
  EXPECT_TRUE(readExactly(*first, one.size(), 30000ms) == one) << "the first application's bytes came back";
  EXPECT_TRUE(readExactly(*second, two.size(), 30000ms) == two) << "the second application's bytes came back";
  writer.join();
  auto ids = opensSeen(*host_);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));

  // The first application leaves: the host closes its target connection; the other goes on.
  (void)first->close();
  ASSERT_TRUE(host_->log().waitFor(fakehost::isEvent("tunnel closed"), 10s));
  ASSERT_TRUE(second->writeAll(std::string_view("more")));
  EXPECT_EQ(readExactly(*second, 4), "more");

  // A disconnect ends the streams; the tunnel listens on, and after a reconnect the next stream
  // has the next id.
  app->disconnect();
  EXPECT_TRUE(endsWithin(*second, 5000ms));
  EXPECT_EQ(app->tunnelSnapshot().size(), 1u);
  connect(*app);
  auto third = dialLocal(port);
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->writeAll(std::string_view("again")));
  EXPECT_EQ(readExactly(*third, 5), "again");
  EXPECT_EQ(opensSeen(*host_).back(), 3u);
}

TEST_F(TunnelEndToEndTest, AHostThatCannotReachTheTargetClosesTheLocalConnection) {
  auto app = connected();
  ASSERT_TRUE(app);
  const int port = freePort();
  ASSERT_TRUE(app->addTunnel(port, std::to_string(freePort())));  // nothing listens there
  auto conn = dialLocal(port);
  ASSERT_TRUE(conn);
  EXPECT_TRUE(endsWithin(*conn, 10000ms));
  EXPECT_TRUE(host_->log().waitFor(fakehost::isEvent("tunnel refused"), 10s));
}

TEST_F(TunnelEndToEndTest, AnotherHostRemovesEveryTunnelAndEndsTheirStreams) {
  EchoServer echo;
  auto app = connected();
  ASSERT_TRUE(app);
  const int portA = freePort();
  const int portB = freePort();
  ASSERT_TRUE(app->addTunnel(portA, echo.target()));
  ASSERT_TRUE(app->addTunnel(portB, echo.target()));
  auto conn = dialLocal(portA);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->writeAll(std::string_view("ping")));
  EXPECT_EQ(readExactly(*conn, 4), "ping");

  app->applyTargetText("127.0.0.1:1", TargetPrefs::Keep);
  app->rebindSessionState();
  EXPECT_TRUE(app->tunnelSnapshot().empty());
  EXPECT_TRUE(endsWithin(*conn, 5000ms));
  EXPECT_TRUE(portFree(portA));
  EXPECT_TRUE(portFree(portB));
}

// A host that opens every stream it is asked for, thousands of local applications that send as
// fast as they can, and then the user's disconnect: it ends within the farewell's own limits
// (not seconds later, when a closing window has long stopped waiting for it), and however busy
// the link, the host gets the WebSocket close frame rather than a connection cut off mid-frame.
TEST_F(TunnelEndToEndTest, ADisconnectUnderLoadEndsPromptlyWithTheCloseFrame) {
  auto app = connected(fakehost::TunnelAnswer::Claim, /*logTraffic=*/false);
  ASSERT_TRUE(app);
  constexpr size_t kRoutes = 2;
  constexpr size_t kAppsPerRoute = 2000;
  LocalCrowd crowd;
  for (size_t route = 0; route < kRoutes; ++route) {
    const int port = freePort();
    ASSERT_TRUE(app->addTunnel(port, "10.0.0.7:" + std::to_string(8000 + route)));
    ASSERT_EQ(crowd.open(port, kAppsPerRoute), kAppsPerRoute);
  }
  auto session = host_->latestSession();
  ASSERT_TRUE(session && session->tunnels());
  auto* relay = session->tunnels();
  ASSERT_TRUE(eventually([&] { return relay->claimedStreams() >= kTunnelStreamsInAll; }, 120s)) << relay->claimedStreams();
  crowd.startPumping();
  ASSERT_TRUE(eventually([&] { return relay->claimedBytes() >= (16u << 20); }, 120s)) << relay->claimedBytes();

  const auto start = std::chrono::steady_clock::now();
  app->disconnect();
  const auto took = std::chrono::steady_clock::now() - start;
  auto closed = host_->log().waitFor(fakehost::isEvent("closed"), 20s);
  crowd.stopPumping();
  // The farewell waits at most 100 ms for "bye", 250 ms for the flush and 1 s for the close
  // frame; this bound only catches a disconnect held up by the streams' ends.
  EXPECT_LT(took, 5s) << "the disconnect took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ASSERT_TRUE(closed) << "the host's session never ended";
  EXPECT_TRUE(closed->detail.starts_with("ws: closed 1000")) << "the host saw no close frame: " << closed->detail;
}

}  // namespace
}  // namespace viewerapp::testing_support
