// Map as a whole: the order UPnP, NAT-PMP, PCP; the combined failure; the gateway cache; the
// time-limited form that leaves its search running; and which addresses count as public.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/task.h"
#include "portmap/natpmp.h"
#include "portmap/upnp.h"
#include "portmap_fixture.h"

namespace {

using namespace portmap_test;
using fakegateway::FakeIgd;
using fakegateway::FakeNatGateway;
using fakegateway::FakeSsdpResponder;
using fakegateway::GatewayMode;
using fakegateway::ssdpAnswer;

// Upper bound for waiting on work that mapTimeout and prewarm leave running. The tests wait before
// they read the cache, and before the local fakes that this work talks to are destroyed.
constexpr auto kBackgroundLimit = 10s;

TEST(MapTest, FallsFromUpnpToNatpmpToPcp) {
  // No UPnP router answers; the gateway speaks NAT-PMP.
  auto natpmp = FakeNatGateway::start({});
  ASSERT_TRUE(natpmp.has_value());
  auto mapped = portmap::Mapper::make(loopbackOptions(std::nullopt, (*natpmp)->address()))->map(portmap::kUDP, 40000, 120);
  ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
  // The fake gateway hands out 40001 for internal port 40000, so the number shows that the
  // gateway's answer was used and not the requested port echoed back.
  EXPECT_EQ(mapped->ExternalPort, 40001);
  EXPECT_EQ(mapped->ExternalIP.ip(), "198.51.100.9");

  // A gateway that maps by NAT-PMP but will not tell its address: the port, no address.
  auto mappedOnly = FakeNatGateway::start({.natpmp = GatewayMode::MappedOnly});
  ASSERT_TRUE(mappedOnly.has_value());
  mapped = portmap::Mapper::make(loopbackOptions(std::nullopt, (*mappedOnly)->address()))->map(portmap::kUDP, 40000, 120);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(mapped->ExternalPort, 40001);
  // NAT-PMP asks for the address in a request of its own, so that one can fail after the port is
  // mapped. The mapping still counts as a success, and callers must check valid() before using the
  // address.
  EXPECT_FALSE(mapped->ExternalIP.valid());

  // NAT-PMP refused: PCP maps.
  auto pcp = FakeNatGateway::start({.natpmp = GatewayMode::ResultCode});
  ASSERT_TRUE(pcp.has_value());
  mapped = portmap::Mapper::make(loopbackOptions(std::nullopt, (*pcp)->address()))->map(portmap::kUDP, 40000, 120);
  ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
  const auto received = (*pcp)->received();
  // Exactly two datagrams: a refusal is an answer, so NAT-PMP is not tried again, and no address
  // is asked for after a failed mapping.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].size(), 12u);  // NAT-PMP first
  EXPECT_EQ(received[1].size(), 60u);  // then PCP
}

TEST(MapTest, AllThreeFailingNameEachCause) {
  // With no SSDP responder and an empty gateway list, each method fails because it finds nobody to
  // ask.
  auto none = portmap::Mapper::make(loopbackOptions(std::nullopt));
  auto mapped = none->map(portmap::kUDP, 40000, 120);
  ASSERT_FALSE(mapped.has_value());
  EXPECT_EQ(mapped.error().text(),
            "port mapping failed (upnp: no UPnP gateway found; natpmp: no NAT-PMP gateway found; pcp: no PCP gateway found)");

  // One fake gateway serves both protocols here, with a separate failure for each. The combined
  // text must carry the specific cause of each method, in the order they were tried.
  auto refusing = FakeNatGateway::start({.natpmp = GatewayMode::ResultCode, .pcp = GatewayMode::WrongNonce});
  ASSERT_TRUE(refusing.has_value());
  mapped = portmap::Mapper::make(loopbackOptions(std::nullopt, (*refusing)->address()))->map(portmap::kUDP, 40000, 120);
  ASSERT_FALSE(mapped.has_value());
  EXPECT_EQ(mapped.error().text(),
            "port mapping failed (upnp: no UPnP gateway found; natpmp: NAT-PMP result code 2; pcp: PCP nonce mismatch)");
}

TEST(MapTest, WithoutPrivateNetworksNothingIsSentAndBothFailAtOnce) {
  auto options = loopbackOptions(std::nullopt);
  // Replaces the fixture's gateway list with the real guessing code, fed one interface that is up
  // but has only a public address. natpmpGateways then returns an empty list, so there is nothing
  // to send to.
  options.targets.gateways = [] {
    base::net::Interface publicOnly;
    publicOnly.up = true;
    base::net::InterfaceAddress address;
    address.ip = ip("203.0.113.5");
    address.netmask = ip("255.255.255.0");
    publicOnly.addresses = {address};
    return portmap::natpmpGateways([publicOnly] { return base::Result<std::vector<base::net::Interface>>({publicOnly}); });
  };
  auto mapper = portmap::Mapper::make(options);
  const auto started = std::chrono::steady_clock::now();
  auto natpmp = mapper->mapNATPMP(portmap::kUDP, 40000, 120);
  auto pcp = mapper->mapPCP(portmap::kUDP, 40000, 120);
  // One unanswered exchange alone would take three reads.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3 * kTestGatewayRead);
  EXPECT_EQ(natpmp.error().text(), "no NAT-PMP gateway found");
  EXPECT_EQ(pcp.error().text(), "no PCP gateway found");
}

TEST(GatewayCacheTest, KeepsAListEmptyOrNotForItsLifetimeAndSurvivesAFailedSearch) {
  // A clock moved by hand lets the 120 s lifetime be crossed without sleeping. The mapper gets a
  // pointer to it, so it is declared first and destroyed last.
  base::ManualClock clock;
  // One outcome for each expected search, in order. A further search would index past the end, so
  // a new step that searches needs a new entry here.
  std::vector<base::Result<std::vector<std::string>>> outcomes = {
      std::vector<std::string>{},                                // a network without a UPnP router
      std::vector<std::string>{"http://192.168.1.1:5000/d.xml"},
      base::fail("listen udp: no socket"),
  };
  std::atomic<int> searches{0};
  auto options = loopbackOptions(std::nullopt);
  options.clock = &clock;
  // The counter is also the index: the first search takes outcome 0 and leaves the count at 1.
  options.search = [&](base::Duration) { return outcomes[static_cast<size_t>(searches++)]; };
  auto mapper = portmap::Mapper::make(options);
  EXPECT_FALSE(mapper->cacheFilled());

  auto first = mapper->cachedDiscoverIGDs(kTestSearch);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->empty());
  // A filled cache is not the same as a found router: an empty list counts as filled, which spares
  // a network without UPnP a new search on every call.
  EXPECT_TRUE(mapper->cacheFilled());
  clock.advance(119s);
  EXPECT_TRUE(mapper->cachedDiscoverIGDs(kTestSearch)->empty());
  EXPECT_EQ(searches.load(), 1);  // the empty list was reused
  // mapUPnP reads the same cache, so the remembered empty list gives its error without a search.
  EXPECT_EQ(mapper->mapUPnP(portmap::kUDP, 40000, 120).error().text(), "no UPnP gateway found");
  EXPECT_EQ(searches.load(), 1);

  clock.advance(1s);  // 120 s: stale
  // The lifetime excludes its end: at 119 s the list was reused, at exactly 120 s it is searched
  // for again.
  EXPECT_EQ(mapper->cachedDiscoverIGDs(kTestSearch).value(), std::vector<std::string>{"http://192.168.1.1:5000/d.xml"});
  EXPECT_EQ(searches.load(), 2);

  // Counted from the second search, which renewed the entry, so the list is stale once more and
  // the third outcome is used.
  clock.advance(121s);
  auto failed = mapper->cachedDiscoverIGDs(kTestSearch);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "listen udp: no socket");
  // The caller gets the search error and not the old list, yet the old list stays stored.
  // cachedLocations shows it although it is past its lifetime.
  EXPECT_EQ(mapper->cachedLocations(), std::vector<std::string>{"http://192.168.1.1:5000/d.xml"});
}

TEST(MapTimeoutTest, ColdCacheTimesOutAndTheBackgroundSearchFillsTheCache) {
  auto igd = FakeIgd::start({});
  ASSERT_TRUE(igd.has_value());
  // The responder takes a while, and the search listens for its whole time anyway.
  auto responder = FakeSsdpResponder::start({ssdpAnswer((*igd)->descriptionURL())}, 100ms);
  ASSERT_TRUE(responder.has_value());
  auto options = loopbackOptions((*responder)->address());
  // The search must outlast the 300 ms limit below by a clear margin, so that the first call times
  // out while it is still listening.
  options.timing.search = 1s;
  auto mapper = portmap::Mapper::make(options);

  auto first = mapper->mapTimeout(portmap::kUDP, 40000, 120, 300ms);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().text(), "port mapping timed out (backgrounded)");
  // Callers can recognise the timeout by this error value and need not compare the text.
  EXPECT_TRUE(first.error().is(portmap::kErrTimedOut));

  // Without this wait the checks below would race with the attempt that is still searching and
  // mapping.
  ASSERT_TRUE(base::waitForBackgroundTasks(kBackgroundLimit));
  EXPECT_TRUE(mapper->cacheFilled());
  EXPECT_EQ(mapper->cachedLocations(), std::vector<std::string>{(*igd)->descriptionURL()});
  // The abandoned attempt went on to map the port.
  EXPECT_FALSE((*igd)->requests().empty());

  // One search reaches the responder as several requests, so the counts before and after are
  // compared instead of expecting a fixed number.
  const size_t searchesBefore = (*responder)->searches().size();
  auto second = mapper->mapTimeout(portmap::kUDP, 40000, 120, 5s);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(second->ExternalIP.ip(), "203.0.113.7");
  EXPECT_EQ((*responder)->searches().size(), searchesBefore);  // from the cache, no new search

  // An outcome that comes in time is returned unchanged, an error too.
  auto quick = portmap::Mapper::make(loopbackOptions(std::nullopt))->mapTimeout(portmap::kUDP, 40000, 120, 5s);
  ASSERT_FALSE(quick.has_value());
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // causes open.
  EXPECT_EQ(quick.error().text().rfind("port mapping failed (", 0), 0u) << quick.error().text();
  ASSERT_TRUE(base::waitForBackgroundTasks(kBackgroundLimit));
}

TEST(PrewarmTest, ReturnsAtOnceAndFillsTheCache) {
  // No router is started behind this URL: the cache must fill from the SSDP answer alone, without
  // a description being fetched.
  auto responder = FakeSsdpResponder::start({ssdpAnswer("http://127.0.0.1:5009/igd.xml")});
  ASSERT_TRUE(responder.has_value());
  auto mapper = portmap::Mapper::make(loopbackOptions((*responder)->address()));
  const auto started = std::chrono::steady_clock::now();
  mapper->prewarm();
  // A search listens for its whole 400 ms, so a prewarm that waited for it could not return within
  // this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kTestSearch);
  ASSERT_TRUE(base::waitForBackgroundTasks(kBackgroundLimit));
  EXPECT_EQ(mapper->cachedLocations(), std::vector<std::string>{"http://127.0.0.1:5009/igd.xml"});
  // A single search sends its request five times over.
  EXPECT_EQ((*responder)->searches().size(), 5u);
}

TEST(GloballyRoutableTest, PublicUnicastOnly) {
  struct Case {
    const char* address;
    bool routable;
  };
  const Case cases[] = {
      {"8.8.8.8", true},          {"203.0.113.7", true},      {"2001:4860::8888", true},
      {"100.128.0.1", true},      {"100.63.255.255", true},   {"172.32.0.1", true},
      {"172.15.255.255", true},   {"::ffff:8.8.8.8", true},
      {"100.64.0.1", false},      {"100.127.255.255", false}, {"172.16.0.1", false},
      {"172.31.255.255", false},  {"10.1.2.3", false},        {"192.168.0.1", false},
      {"fc00::1", false},         {"fd12::1", false},         {"127.0.0.1", false},
      {"::1", false},             {"0.0.0.0", false},         {"::", false},
      {"169.254.1.1", false},     {"fe80::1", false},         {"224.0.0.251", false},
      {"239.255.255.250", false}, {"ff02::1", false},         {"255.255.255.255", false},
      {"::ffff:192.168.1.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(portmap::GloballyRoutable(ip(c.address)), c.routable) << c.address;
  // A default-made address holds nothing and must not pass as public, which matters because a
  // mapping can succeed without an address.
  EXPECT_FALSE(portmap::GloballyRoutable(base::net::Address()));
}

TEST(ProtoTest, UpnpNames) {
  EXPECT_EQ(portmap::kUDP.upnpName(), "UDP");
  EXPECT_EQ(portmap::kTCP.upnpName(), "TCP");
  // There is no error case: a number that is neither protocol gets the name TCP.
  EXPECT_EQ(portmap::Proto{7}.upnpName(), "TCP");
}

}  // namespace
