// Port mapping against a real miniupnpd (Debian's miniupnpd-nftables) on the viewer's router:
// UPnP IGD, NAT-PMP and PCP each map a socket's port through the viewer's own mapper, the rule
// appears in the router, and a datagram from the WAN reaches the socket through it, where the same
// datagram sent before the mapping was stopped by the router; and a mapping goes when its lease has
// run out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "base/net/deadline.h"
#include "base/net/udp.h"
#include "lab_fixture.h"
#include "portmap/portmap.h"

namespace natlab_test {
namespace {

// How long a datagram from the WAN gets to arrive, and how long the refused one is waited for.
constexpr auto kArrival = 3s;
constexpr auto kRefusedWait = 500ms;
constexpr int kLeaseSeconds = 120;  // the lease the program asks for
// A lease short enough to watch run out, and how often and how long the router is looked at.
constexpr int kShortLeaseSeconds = 3;
constexpr auto kLeaseLookPeriod = 250ms;
constexpr int kLeaseLooks = 40;  // 10 s
constexpr auto kDaemonClockStep = 1s;

std::optional<std::string> receive(base::net::UdpSocket& socket, base::Duration limit) {
  std::vector<uint8_t> buffer(512);
  socket.setReadDeadline(base::net::deadlineAfter(limit));
  auto got = socket.recvFrom(buffer);
  if (!got) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data()), got->size);
}

using MapFunction = std::function<base::Result<portmap::Result>(portmap::Mapper&, int port)>;
struct Case {
  const char* protocol;
  MapFunction map;
};

std::vector<Case> protocols(int leaseSeconds) {
  return {
      {"UPnP IGD", [=](portmap::Mapper& m, int port) { return m.mapUPnP(portmap::kUDP, port, leaseSeconds); }},
      {"NAT-PMP", [=](portmap::Mapper& m, int port) { return m.mapNATPMP(portmap::kUDP, port, leaseSeconds); }},
      {"PCP", [=](portmap::Mapper& m, int port) { return m.mapPCP(portmap::kUDP, port, leaseSeconds); }},
  };
}

void bindInViewerLan(const NatLab& lab, std::shared_ptr<base::net::UdpSocket>& socket) {
  ASSERT_TRUE(lab.inViewerLan([&] {
    auto bound = base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4));
    ASSERT_TRUE(bound);
    socket = std::move(*bound);
  }));
  ASSERT_TRUE(socket);
}

// A datagram from the services' address in the WAN to a port of the viewer's router.
void sendFromOutside(const NatLab& lab, int toPort, std::string_view text) {
  ASSERT_TRUE(lab.inWan([&] {
    auto outside = base::net::UdpSocket::bind(base::net::Address::parseIp(natlab::kServicesIp).value());
    ASSERT_TRUE(outside);
    const auto to = base::net::Address::parseIp(natlab::kViewerRouterWan, static_cast<uint16_t>(toPort)).value();
    ASSERT_TRUE((*outside)->sendTo(text, to));
  }));
}

TEST(NatLabPortMapping, EachProtocolMapsAPortThatAPacketFromOutsideReaches) {
  // This process talks only to the lab's namespaces: the gateway search and guesses may leave the
  // loopback here, toward the viewer's LAN (the tests' sandbox keeps them on loopback elsewhere).
  ASSERT_EQ(::setenv("QVR_NET_SANDBOX", "0", 1), 0);
  auto lab = makeLab({.host = false, .miniupnpd = true});
  ASSERT_TRUE(lab);
  for (const Case& c : protocols(kLeaseSeconds)) {
    SCOPED_TRACE(c.protocol);
    std::shared_ptr<base::net::UdpSocket> socket;
    ASSERT_NO_FATAL_FAILURE(bindInViewerLan(*lab, socket));
    const int port = socket->localAddress().port();
    ASSERT_NO_FATAL_FAILURE(sendFromOutside(*lab, port, "before the mapping"));
    EXPECT_FALSE(receive(*socket, kRefusedWait)) << "the router let an unasked datagram in";

    base::Result<portmap::Result> mapped = base::fail("not run");
    ASSERT_TRUE(lab->inViewerLan([&] {
      auto mapper = portmap::Mapper::make();
      mapped = c.map(*mapper, port);
    }));
    ASSERT_TRUE(mapped) << mapped.error().text() << "\n" << lab->miniupnpdOutput();
    EXPECT_EQ(mapped->ExternalIP.ip(), natlab::kViewerRouterWan);
    ASSERT_GT(mapped->ExternalPort, 0);
    auto rules = lab->router(Side::Viewer).run({"nft", "list", "table", "inet", "miniupnpd"});
    ASSERT_TRUE(rules) << rules.error().text();
    EXPECT_NE(rules->find(std::to_string(mapped->ExternalPort)), std::string::npos) << *rules;

    ASSERT_NO_FATAL_FAILURE(sendFromOutside(*lab, mapped->ExternalPort, std::string("through ") + c.protocol));
    const auto arrived = receive(*socket, kArrival);
    ASSERT_TRUE(arrived) << "nothing came through the mapped port";
    EXPECT_EQ(*arrived, std::string("through ") + c.protocol);
  }
}

// A mapping asked for a short lease lasts that long in the real daemon: its rule leaves the router
// once the lease has run out, and a datagram from the WAN is stopped again.
TEST(NatLabPortMapping, EachProtocolsMappingEndsWhenItsLeaseRunsOut) {
  ASSERT_EQ(::setenv("QVR_NET_SANDBOX", "0", 1), 0);
  auto lab = makeLab({.host = false, .miniupnpd = true});
  ASSERT_TRUE(lab);
  for (const Case& c : protocols(kShortLeaseSeconds)) {
    SCOPED_TRACE(c.protocol);
    std::shared_ptr<base::net::UdpSocket> socket;
    ASSERT_NO_FATAL_FAILURE(bindInViewerLan(*lab, socket));
    base::Result<portmap::Result> mapped = base::fail("not run");
    ASSERT_TRUE(lab->inViewerLan([&] {
      auto mapper = portmap::Mapper::make();
      mapped = c.map(*mapper, socket->localAddress().port());
    }));
    ASSERT_TRUE(mapped) << mapped.error().text() << "\n" << lab->miniupnpdOutput();
    const std::regex rule("dport " + std::to_string(mapped->ExternalPort) + "\\b");
    const auto ruleInRouter = [&] {
      auto rules = lab->router(Side::Viewer).run({"nft", "list", "table", "inet", "miniupnpd"});
      return rules && std::regex_search(*rules, rule);
    };
    ASSERT_TRUE(ruleInRouter()) << "no rule for the mapping";
    const auto start = std::chrono::steady_clock::now();
    bool gone = false;
    for (int look = 0; look < kLeaseLooks && !gone; ++look) {
      std::this_thread::sleep_for(kLeaseLookPeriod);
      gone = !ruleInRouter();
    }
    ASSERT_TRUE(gone) << "the rule outlived its lease\n" << lab->miniupnpdOutput();
    // The daemon counts leases in whole seconds of its own clock, so a rule may leave up to a
    // second before the lease measured here has run.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(kShortLeaseSeconds) - kDaemonClockStep - kLeaseLookPeriod)
        << "the rule left before its lease ran out";
    ASSERT_NO_FATAL_FAILURE(sendFromOutside(*lab, mapped->ExternalPort, "after the lease"));
    EXPECT_FALSE(receive(*socket, kRefusedWait)) << "a datagram came through an expired mapping";
  }
}

}  // namespace
}  // namespace natlab_test
