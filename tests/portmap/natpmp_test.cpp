// NAT-PMP and PCP against the fake gateway on loopback, the gateway guesses from the interface
// list, and the byte layouts of the requests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "portmap/natpmp.h"
#include "portmap_fixture.h"

namespace {

using namespace portmap_test;
using fakegateway::FakeNatGateway;
using fakegateway::GatewayMode;
using fakegateway::GatewayScript;
using Bytes = std::vector<uint8_t>;

// A silent gateway costs 3 * 150 ms = 450 ms here. The number of tries equals the production one;
// only the read time is shorter.
const portmap::Exchange kQuick{.readTimeout = kTestGatewayRead, .tries = 3};

std::unique_ptr<FakeNatGateway> startGateway(GatewayScript script) {
  // Uses EXPECT because GoogleTest's ASSERT macros return without a value and so do not compile in
  // a function that returns one.
  auto gateway = FakeNatGateway::start(script);
  EXPECT_TRUE(gateway.has_value()) << gateway.error().text();
  return gateway ? std::move(*gateway) : nullptr;
}

base::net::InterfaceAddress withMask(const char* address, const char* mask) {
  base::net::InterfaceAddress entry;
  entry.ip = ip(address);
  entry.netmask = ip(mask);
  return entry;
}

base::net::Interface interface(std::string name, bool up, bool loopback, std::vector<base::net::InterfaceAddress> addresses) {
  base::net::Interface each;
  each.name = std::move(name);
  each.up = up;
  each.loopback = loopback;
  each.addresses = std::move(addresses);
  return each;
}

// Turns addresses into text so that a failed comparison is readable. The order is kept, since the
// gateways are expected in a fixed order.
std::vector<std::string> texts(const std::vector<base::net::Address>& addresses) {
  std::vector<std::string> out;
  for (const auto& address : addresses) out.push_back(address.ip());
  return out;
}

TEST(NatpmpGatewaysTest, GuessesFromPrivateNetworksOfUpInterfaces) {
  // Wraps a fixed list as the function that natpmpGateways calls to read the interfaces. It holds
  // its own copy, so it does not depend on the argument's lifetime.
  const auto list = [](std::vector<base::net::Interface> interfaces) {
    return [interfaces] { return base::Result<std::vector<base::net::Interface>>(interfaces); };
  };
  struct Case {
    const char* what;
    std::vector<base::net::Interface> interfaces;
    std::vector<std::string> gateways;
  };
  const Case cases[] = {
      {"a /8 counts from its network address", {interface("eth0", true, false, {withMask("10.20.30.40", "255.0.0.0")})},
       {"10.0.0.1", "10.0.0.254"}},
      {"two interfaces on one network, then another",
       {interface("eth0", true, false, {withMask("192.168.1.20", "255.255.255.0")}),
        interface("wlan0", true, false, {withMask("192.168.1.30", "255.255.255.0"), withMask("172.16.5.9", "255.255.0.0")})},
       {"192.168.1.1", "192.168.1.254", "172.16.0.1", "172.16.0.254"}},
      {"down and loopback interfaces are skipped",
       {interface("lo", true, true, {withMask("127.0.0.1", "255.0.0.0"), withMask("10.9.9.9", "255.255.255.0")}),
        interface("eth1", false, false, {withMask("192.168.7.7", "255.255.255.0")})},
       {}},
      {"public and IPv6 networks give nothing",
       {interface("eth0", true, false, {withMask("203.0.113.5", "255.255.255.0"), withMask("fd00::5", "ffff:ffff:ffff:ffff::")})},
       {}},
      {"an IPv4-mapped address counts as IPv4",
       {interface("eth0", true, false, {withMask("::ffff:192.168.3.4", "255.255.255.0")})},
       {"192.168.3.1", "192.168.3.254"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(portmap::natpmpGateways(list(c.interfaces))), c.gateways) << c.what;
  const lanaddr::InterfaceList failing = [] { return base::Result<std::vector<base::net::Interface>>(base::fail("no list")); };
  // A failed interface listing becomes an empty list, not an error, so a caller sees it as having
  // no gateway.
  EXPECT_TRUE(portmap::natpmpGateways(failing).empty());
}

TEST(NatpmpTest, RequestLayoutAndAnswerChecks) {
  const auto request = portmap::natpmpMapRequest(portmap::kUDP, 0x1234, 120);
  // Version 0, opcode 1 for UDP, two reserved bytes, the internal port, the same port as the
  // wanted external one, then four bytes of lifetime. Numbers are big-endian; 0x1234 has two
  // different bytes so that a swapped order would show.
  EXPECT_EQ(Bytes(request.begin(), request.end()), (Bytes{0, 1, 0, 0, 0x12, 0x34, 0x12, 0x34, 0, 0, 0, 120}));
  EXPECT_EQ(portmap::natpmpMapRequest(portmap::kTCP, 1, 1)[1], 2);

  // An answer's opcode is the request's plus 128, so 129 answers opcode 1. Bytes 2 and 3 hold the
  // result code, and the external port is in bytes 10 and 11: 0x9c41 = 40001.
  Bytes answer = {0, 129, 0, 0, 0, 0, 0, 1, 0x12, 0x34, 0x9c, 0x41, 0, 0, 0, 120};
  EXPECT_EQ(portmap::decodeNatpmpMap(answer, 1).value(), 40001);
  Bytes tcp = answer;
  tcp[1] = 130;
  EXPECT_EQ(portmap::decodeNatpmpMap(tcp, 2).value(), 40001);
  // The second argument is the opcode that was asked. An answer for the other protocol is refused
  // although it is well formed, so a UDP request cannot take a TCP mapping as its own.
  EXPECT_EQ(portmap::decodeNatpmpMap(tcp, 1).error().text(), "not a NAT-PMP response");
  EXPECT_EQ(portmap::decodeNatpmpMap(answer, 2).error().text(), "not a NAT-PMP response");
}

TEST(NatpmpTest, ExchangesWithTheFakeGateway) {
  struct Case {
    GatewayMode mode;
    std::string error;  // "" for success
  };
  const Case cases[] = {
      {GatewayMode::Success, ""},
      {GatewayMode::ResultCode, "NAT-PMP result code 2"},
      {GatewayMode::WrongVersion, "not a NAT-PMP response"},
      {GatewayMode::WrongOpcode, "not a NAT-PMP response"},
      {GatewayMode::Short, "not a NAT-PMP response"},
      {GatewayMode::PortZero, "gateway returned external port 0"},
  };
  for (const Case& c : cases) {
    // A new gateway for each case, so that received() holds the requests of this case only.
    auto gateway = startGateway({.natpmp = c.mode});
    auto port = portmap::natpmpMap(gateway->address(), portmap::kUDP, 40000, 120, kQuick);
    if (c.error.empty()) {
      ASSERT_TRUE(port.has_value()) << port.error().text();
      EXPECT_EQ(*port, 40001);
      // One datagram is enough when the first try is answered; 0x9c40 in the bytes below is 40000.
      ASSERT_EQ(gateway->received().size(), 1u);
      EXPECT_EQ(gateway->received()[0], (Bytes{0, 1, 0, 0, 0x9c, 0x40, 0x9c, 0x40, 0, 0, 0, 120}));
    } else {
      ASSERT_FALSE(port.has_value()) << static_cast<int>(c.mode);
      EXPECT_EQ(port.error().text(), c.error);
    }
  }
  auto good = startGateway({});
  auto address = portmap::natpmpExternalIP(good->address(), kQuick);
  ASSERT_TRUE(address.has_value()) << address.error().text();
  EXPECT_EQ(address->ip(), "198.51.100.9");
  // The address request is just version 0 and opcode 0, with no body.
  EXPECT_EQ(good->received().back(), (Bytes{0, 0}));
  // The same faults are applied to the address answer, which has an error text of its own to tell
  // it from a failed mapping.
  for (const GatewayMode mode : {GatewayMode::WrongOpcode, GatewayMode::Short, GatewayMode::WrongVersion}) {
    auto broken = startGateway({.natpmp = mode});
    auto refused = portmap::natpmpExternalIP(broken->address(), kQuick);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "not a NAT-PMP address response");
  }
  auto mappedOnly = startGateway({.natpmp = GatewayMode::MappedOnly});
  // This mode refuses the address with a result code but still maps ports, which is how
  // Mapper::map comes to return a port without an address.
  EXPECT_EQ(portmap::natpmpExternalIP(mappedOnly->address(), kQuick).error().text(), "NAT-PMP result code 2");
}

TEST(NatpmpTest, ASilentGatewayGetsThreeTriesOfOneReadTimeEach) {
  auto silent = startGateway({.natpmp = GatewayMode::Silent});
  const auto started = std::chrono::steady_clock::now();
  auto port = portmap::natpmpMap(silent->address(), portmap::kUDP, 40000, 120, kQuick);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(port.has_value());
  // Silence is reported as the network layer's timeout error, distinct from the errors for a bad
  // answer.
  EXPECT_TRUE(port.error().is(base::net::kErrTimeout)) << port.error().text();
  EXPECT_EQ(silent->received().size(), 3u);
  // At least 450 ms, less 10 ms of slack for timer precision. There is no upper bound, so a loaded
  // machine cannot fail the test.
  EXPECT_GE(took, 3 * kTestGatewayRead - 10ms);
  // The production schedule: three reads of 1.5 s.
  EXPECT_EQ(portmap::kGatewayTries, 3);
  EXPECT_EQ(portmap::kGatewayReadTimeout, 1500ms);
}

TEST(PcpTest, RequestLayout) {
  portmap::Nonce nonce{};
  // Twelve different bytes, 0xa0 to 0xab, so that a shifted or reversed copy of the nonce would
  // show.
  for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(0xa0 + i);
  const auto request = portmap::pcpMapRequest(portmap::kUDP, 0x9c40, 120, ip("192.168.1.20"), nonce);
  // Version 2 and opcode 1 for MAP, the lifetime in bytes 4 to 7, the client address in 8 to 23,
  // the nonce in 24 to 35, the protocol at 36, then the internal and the wanted external port.
  // Bytes 18 and 19 are 0xff because an IPv4 client is written in its IPv4-mapped form. The last
  // 16 bytes, for the wanted external address, stay zero: no preference.
  Bytes expected(60, 0);
  expected[0] = 2;
  expected[1] = 1;
  expected[7] = 120;
  expected[18] = expected[19] = 0xff;
  expected[20] = 192, expected[21] = 168, expected[22] = 1, expected[23] = 20;
  for (size_t i = 0; i < 12; ++i) expected[24 + i] = static_cast<uint8_t>(0xa0 + i);
  expected[36] = 17;
  expected[40] = expected[42] = 0x9c;
  expected[41] = expected[43] = 0x40;
  EXPECT_EQ(Bytes(request.begin(), request.end()), expected);
  // PCP carries the IP protocol number, 6 for TCP and 17 for UDP, where NAT-PMP uses opcodes 2 and
  // 1.
  EXPECT_EQ(portmap::pcpMapRequest(portmap::kTCP, 1, 1, ip("10.0.0.2"), nonce)[36], 6);
}

TEST(PcpTest, ExchangesWithTheFakeGatewayInCheckOrder) {
  struct Case {
    GatewayMode mode;
    std::string error;
  };
  const Case cases[] = {
      {GatewayMode::WrongVersion, "not a PCP MAP response"}, {GatewayMode::WrongOpcode, "not a PCP MAP response"},
      {GatewayMode::Short, "not a PCP MAP response"},        {GatewayMode::ResultCode, "PCP result code 2"},
      {GatewayMode::WrongNonce, "PCP nonce mismatch"},       {GatewayMode::PortZero, "PCP external port 0"},
  };
  for (const Case& c : cases) {
    auto gateway = startGateway({.pcp = c.mode});
    auto mapped = portmap::pcpMap(gateway->address(), portmap::kUDP, 40000, 120, kQuick);
    ASSERT_FALSE(mapped.has_value()) << static_cast<int>(c.mode);
    EXPECT_EQ(mapped.error().text(), c.error);
  }
  // A refusal is reported before a wrong nonce, which is checked before the port.
  Bytes answer(60, 0);
  // This answer is wrong in three ways at once: result code 8, a nonce that differs from ours, and
  // external port 0. Each step below repairs one of them and so uncovers the next check.
  answer[0] = 2, answer[1] = 129, answer[3] = 8;
  portmap::Nonce nonce{};
  nonce[0] = 1;
  EXPECT_EQ(portmap::decodePcpMap(answer, nonce).error().text(), "PCP result code 8");
  answer[3] = 0;
  EXPECT_EQ(portmap::decodePcpMap(answer, nonce).error().text(), "PCP nonce mismatch");
  // Byte 24 is the first of the nonce, so the two nonces now agree and only the zero port is left.
  answer[24] = 1;
  EXPECT_EQ(portmap::decodePcpMap(answer, nonce).error().text(), "PCP external port 0");

  auto good = startGateway({});
  auto first = portmap::pcpMap(good->address(), portmap::kUDP, 40000, 120, kQuick);
  auto second = portmap::pcpMap(good->address(), portmap::kUDP, 40000, 120, kQuick);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->ExternalPort, 40001);
  EXPECT_EQ(first->ExternalIP.ip(), "198.51.100.9");  // sent IPv4-mapped, returned plain
  EXPECT_EQ(first->ExternalIP.family(), base::net::Family::IPv4);
  const auto sent = good->received();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].size(), 60u);
  // The client address is ours toward the gateway, IPv4-mapped; each request has its own nonce.
  EXPECT_EQ(Bytes(sent[0].begin() + 8, sent[0].begin() + 24), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}));
  // The nonce ties an answer to its request, so a reused one would let an answer to the first call
  // pass for the second.
  EXPECT_NE(Bytes(sent[0].begin() + 24, sent[0].begin() + 36), Bytes(sent[1].begin() + 24, sent[1].begin() + 36));

  // An all-zero external address means the gateway did not tell one. The mapping stands, and the
  // address is left invalid instead of being returned as 0.0.0.0.
  auto zero = startGateway({.pcp = GatewayMode::ZeroAddress});
  auto noAddress = portmap::pcpMap(zero->address(), portmap::kUDP, 40000, 120, kQuick);
  ASSERT_TRUE(noAddress.has_value()) << noAddress.error().text();
  EXPECT_EQ(noAddress->ExternalPort, 40001);
  EXPECT_FALSE(noAddress->ExternalIP.valid());

  // The nonce needs random bytes. If the source fails, the call fails with that same error and
  // does not go on with a predictable nonce.
  const base::RandomSource broken = [](size_t) { return base::Result<std::string>(base::fail("random: exhausted")); };
  auto noNonce = portmap::pcpMap(good->address(), portmap::kUDP, 40000, 120, kQuick, broken);
  ASSERT_FALSE(noNonce.has_value());
  EXPECT_EQ(noNonce.error().text(), "random: exhausted");
}

TEST(PcpTest, IpTo16) {
  struct Case {
    Bytes in;
    Bytes out;
  };
  const Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3};
  const Bytes v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // Four bytes are mapped and sixteen are kept as they are. Any other length tried here, empty, 3
  // or 17, gives sixteen zeros and not a padded or cut copy, so a malformed address cannot turn
  // into a different one.
  const Case cases[] = {
      {{10, 1, 2, 3}, mapped},
      {mapped, mapped},
      {v6, v6},
      {{}, Bytes(16, 0)},
      {{1, 2, 3}, Bytes(16, 0)},
      {Bytes(17, 1), Bytes(16, 0)},
  };
  for (const Case& c : cases) {
    const auto got = portmap::ipTo16(c.in);
    EXPECT_EQ(Bytes(got.begin(), got.end()), c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
