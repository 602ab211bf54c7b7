// The punched paths' world on loopback: a fake relay that brokers punches, a fake host attached to
// it with its punch side on 127.0.0.3, the relay's reflector (fakereflector) on 127.0.0.4, and
// the dialling options that point the paths at them: the viewer's sockets on 127.0.0.2, its
// interfaces injected, the router mapping a fake of the mapping seam, short limits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/net/tcp.h"
#include "fakehost/relay_attachment.h"
#include "fakereflector/fake_reflector.h"
#include "fakerelay/fake_relay.h"
#include "relay_fixture.h"
#include "viewerapp/session/p2p_dial.h"

namespace viewerapp::testing_support {

inline constexpr const char* kP2PHostID = "1234567890";
// What the fake router reports as its external address: a public one (documentation range).
inline constexpr const char* kRouterExternal = "203.0.113.5";
inline constexpr int kRouterPort = 40123;

inline size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// UDP sockets of this network namespace bound to `ip` (an IPv4 address), from /proc/net/udp.
// UDP sockets of this process bound to `ip`. Other test programs running at the same time bind
// the same loopback addresses, so the system's table is matched against this process's own
// descriptors.
inline size_t udpSocketsOn(const char* ip) {
  const auto address = base::net::Address::parseIp(ip).value();
  const std::string text = address.toString();
  // The table writes the address as the 32-bit value in host order, in hex.
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X:", d, c, b, a);
  std::set<std::string> ownInodes;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failed)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
    if (!failed && target.rfind("socket:[", 0) == 0) ownInodes.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/udp");
  size_t count = 0;
  std::string line;
  for (int i = 0; i < 100000 && std::getline(table, line); ++i) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local.rfind(hex, 0) == 0 && ownInodes.count(inode) != 0) ++count;
  }
  return count;
}

inline int closedTcpPort() {
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  EXPECT_TRUE(listener);
  return listener ? (*listener)->localAddress().port() : 1;
}

// An interface list with one LAN address (and an IPv6 one when given).
inline lanaddr::InterfaceList lanInterfaces(std::vector<std::string> ips) {
  base::net::Interface lan;
  lan.name = "eth0";
  lan.index = 2;
  lan.up = true;
  for (const auto& ip : ips) {
    base::net::InterfaceAddress address;
    address.ip = base::net::Address::parseIp(ip).value();
    const bool v4 = address.ip.family() == base::net::Family::IPv4;
    address.prefixLength = v4 ? 24 : 64;
    address.netmask = base::net::Address::parseIp(v4 ? "255.255.255.0" : "ffff:ffff:ffff:ffff::").value();
    lan.addresses.push_back(address);
  }
  return [lan] { return base::Result<std::vector<base::net::Interface>>(std::vector<base::net::Interface>{lan}); };
}

// The mapping seam's fake: a router that maps every port to kRouterPort at `external`, counting
// the calls; `routable` stands for the public-address rule.
struct FakeRouter {
  std::string external = kRouterExternal;
  bool routable = true;
  std::atomic<int> limitedCalls{0}, unlimitedCalls{0};

  p2pPortMap seam() {
    p2pPortMap out;
    out.map = [this](int, base::Duration) -> base::Result<p2pMapping> {
      unlimitedCalls.fetch_add(1);
      return p2pMapping{base::net::Address::parseIp(external).value(), kRouterPort};
    };
    out.mapTimeout = [this](int, base::Duration, base::Duration) -> base::Result<p2pMapping> {
      limitedCalls.fetch_add(1);
      return p2pMapping{base::net::Address::parseIp(external).value(), kRouterPort};
    };
    out.globallyRoutable = [this](const base::net::Address&) { return routable; };
    return out;
  }
};

class P2PWorld {
 public:
  explicit P2PWorld(fakehost::PunchOptions punches = {}, fakerelay::HostInfo* info = nullptr,
                    fakereflector::ReflectorMode mode = fakereflector::ReflectorMode::SameMapping,
                    fakehost::Options hostOptions = {}) {
    auto endpoint = relay.listen();
    EXPECT_TRUE(endpoint) << endpoint.error().text();
    if (endpoint) url = (*endpoint)->url();
    auto started = fakehost::FakeHost::start(std::move(hostOptions));
    EXPECT_TRUE(started) << started.error().text();
    if (started) host = std::move(*started);
    fakereflector::ReflectorOptions reflectorOptions;
    reflectorOptions.mode = mode;
    auto reflecting = fakereflector::FakeReflector::start(reflectorOptions);
    EXPECT_TRUE(reflecting) << reflecting.error().text();
    if (reflecting) reflector = std::move(*reflecting);
    client = relay_testing::relayClient({url});
    if (!host) return;
    fakerelay::HostInfo described = info != nullptr ? *info : fakehost::relayInfo(*host);
    described.port = closedTcpPort();  // no direct path: the relay or a punch
    auto attachedNow = fakehost::RelayAttachment::attach(*host, url, described, {}, std::move(punches));
    EXPECT_TRUE(attachedNow) << attachedNow.error().text();
    if (attachedNow) attached = std::move(*attachedNow);
  }
  ~P2PWorld() {
    if (attached) attached->detach();
  }

  p2pDialOptions options() {
    p2pDialOptions out;
    out.relay = client.get();
    out.reflector = [address = reflector ? reflector->address() : base::net::Address{}] { return address; };
    out.interfaces = lanInterfaces({"192.168.1.20"});
    out.portMap = router.seam();
    out.limits.punchAnswer = std::chrono::seconds(8);
    out.limits.reflexive = std::chrono::seconds(2);
    out.limits.birthdayReflexive = std::chrono::seconds(1);
    out.limits.punch = std::chrono::seconds(4);
    out.limits.birthdayPunch = std::chrono::seconds(5);
    out.limits.hostFirstPunch = std::chrono::seconds(4);
    out.punch.quiet = [](std::string_view) {};
    out.bindV4 = base::net::Address::parseIp("127.0.0.2").value();
    out.bindV6 = base::net::Address::loopback(base::net::Family::IPv6);
    return out;
  }

  // The requests of one role the relay read, as JSON.
  std::vector<base::Json> requestsOf(std::string_view role) const {
    std::vector<base::Json> out;
    for (const auto& text : relay.requests()) {
      auto parsed = base::parseJson(text);
      if (parsed && parsed->is_object() && parsed->value("role", "") == role) out.push_back(*parsed);
    }
    return out;
  }

  fakerelay::FakeRelay relay;
  std::string url;
  std::unique_ptr<fakehost::FakeHost> host;
  std::unique_ptr<fakereflector::FakeReflector> reflector;
  std::unique_ptr<relay::Client> client;
  std::unique_ptr<fakehost::RelayAttachment> attached;  // last: detached before the host goes
  FakeRouter router;
};

}  // namespace viewerapp::testing_support
