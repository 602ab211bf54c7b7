// Port mapping against a real miniupnpd (Debian's miniupnpd-nftables) on the viewer's router:
// UPnP IGD, NAT-PMP and PCP each map a socket's port through the viewer's own mapper, the rule
// appears in the router, and a datagram from the WAN reaches the socket through it, where the same
// datagram sent before the mapping was stopped by the router.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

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

std::optional<std::string> receive(base::net::UdpSocket& socket, base::Duration limit) {
  std::vector<uint8_t> buffer(512);
  socket.setReadDeadline(base::net::deadlineAfter(limit));
  auto got = socket.recvFrom(buffer);
  if (!got) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data()), got->size);
}

TEST(NatLabPortMapping, EachProtocolMapsAPortThatAPacketFromOutsideReaches) {
  // This process talks only to the lab's namespaces: the gateway search and guesses may leave the
  // loopback here, toward the viewer's LAN (the tests' sandbox keeps them on loopback elsewhere).
  ASSERT_EQ(::setenv("QVR_NET_SANDBOX", "0", 1), 0);
  auto lab = makeLab({.host = false, .miniupnpd = true});
  ASSERT_TRUE(lab);
  using MapFunction = std::function<base::Result<portmap::Result>(portmap::Mapper&, int port)>;
  struct Case {
    const char* protocol;
    MapFunction map;
  };
  const Case cases[] = {
      {"UPnP IGD", [](portmap::Mapper& m, int port) { return m.mapUPnP(portmap::kUDP, port, kLeaseSeconds); }},
      {"NAT-PMP", [](portmap::Mapper& m, int port) { return m.mapNATPMP(portmap::kUDP, port, kLeaseSeconds); }},
      {"PCP", [](portmap::Mapper& m, int port) { return m.mapPCP(portmap::kUDP, port, kLeaseSeconds); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    std::shared_ptr<base::net::UdpSocket> socket;
    ASSERT_TRUE(lab->inViewerLan([&] {
      auto bound = base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4));
      ASSERT_TRUE(bound);
      socket = std::move(*bound);
    }));
    ASSERT_TRUE(socket);
    const int port = socket->localAddress().port();
    const auto sendFromOutside = [&](int toPort, std::string_view text) {
      ASSERT_TRUE(lab->inWan([&] {
        auto outside = base::net::UdpSocket::bind(base::net::Address::parseIp(natlab::kServicesIp).value());
        ASSERT_TRUE(outside);
        const auto to = base::net::Address::parseIp(natlab::kViewerRouterWan, static_cast<uint16_t>(toPort)).value();
        ASSERT_TRUE((*outside)->sendTo(text, to));
      }));
    };
    sendFromOutside(port, "before the mapping");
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

    sendFromOutside(mapped->ExternalPort, std::string("through ") + c.protocol);
    const auto arrived = receive(*socket, kArrival);
    ASSERT_TRUE(arrived) << "nothing came through the mapped port";
    EXPECT_EQ(*arrived, std::string("through ") + c.protocol);
  }
}

}  // namespace
}  // namespace natlab_test
