// The home's relay services as the program binds them: the process's relay client answers the
// probes and the watch, and the account key reaches it.
#include "viewerapp/home/home_relay.h"

#include <gtest/gtest.h>

#include <future>

#include "fakerelay/fake_relay.h"
#include "fakerelay/host_agent.h"
#include "relay/relay.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;

// Points the process's relay client at a fake relay for one test and puts it back after.
class ProcessRelay : public ::testing::Test {
 protected:
  // The fatal ASSERT macros cannot be used in a constructor, so failures are recorded with EXPECT
  // and the steps that depend on them are skipped by hand; host_ then stays null.
  ProcessRelay() {
    auto endpoint = relay_.listen();
    EXPECT_TRUE(endpoint) << endpoint.error().text();
    if (!endpoint) return;
    relay::SetEndpoints({(*endpoint)->url()});
    fakerelay::HostInfo info;
    info.id = "1234567890";
    info.port = 9150;
    // This agent is what makes the fake relay know the ID 1234567890. Nothing here registers
    // 5555555555, so the probes below expect true for the first and false for the second.
    auto agent = fakerelay::HostAgent::connect((*endpoint)->url(), info, nullptr);
    EXPECT_TRUE(agent) << agent.error().text();
    if (agent) host_ = std::move(*agent);
  }
  ~ProcessRelay() override {
    // The endpoints and the account belong to the process, not to the fixture. This body runs
    // before the members are destroyed, so the client is pointed away from relay_ before relay_
    // goes.
    relay::SetEndpoints({});
    relay::SetAccount("");
  }

  fakerelay::FakeRelay relay_;
  std::unique_ptr<fakerelay::HostAgent> host_;
};

TEST_F(ProcessRelay, UnsetRelayServicesReachTheProcessRelayClient) {
  zvnHomeServices services;
  bool ownProbeUsed = false;
  services.relayProbe = [&](const std::string&, base::Duration, std::stop_token) -> base::Result<bool> {
    ownProbeUsed = true;
    return false;
  };
  bindRelayServices(services);
  ASSERT_TRUE(services.relayProbeMany && services.relayWatch && services.setRelayAccount);
  (void)services.relayProbe("1234567890", 8s, {});
  EXPECT_TRUE(ownProbeUsed) << "a service already set is kept";

  zvnHomeServices bound;
  bindRelayServices(bound);
  auto online = bound.relayProbe("1234567890", 8s, {});
  ASSERT_TRUE(online) << online.error().text();
  EXPECT_TRUE(*online);
  auto many = bound.relayProbeMany({"1234567890", "5555555555"}, {});
  ASSERT_TRUE(many) << many.error().text();
  EXPECT_EQ(*many, (PresenceMap{{"1234567890", true}, {"5555555555", false}}));

  std::stop_source stop;
  std::promise<PresenceMap> first;
  auto watch = std::async(std::launch::async, [&] {
    bool said = false;
    return bound.relayWatch({"1234567890"}, stop.get_token(), [&](PresenceMap map) {
      // A promise takes its value once and throws on a second set_value, while the watch may
      // report more than one map; said lets just the first through.
      if (!said) first.set_value(std::move(map));
      said = true;
    });
  });
  auto seen = first.get_future();
  ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(seen.get(), (PresenceMap{{"1234567890", true}}));
  stop.request_stop();
  ASSERT_EQ(watch.wait_for(10s), std::future_status::ready);
  // The watch holds its own task until the token stops it, and a watch ended that way returns
  // true.
  EXPECT_TRUE(watch.get());

  bound.setRelayAccount("portal-key");
  EXPECT_EQ(relay::Account(), "portal-key");
}

}  // namespace
}  // namespace viewerapp
