/*
 * Checks the address lists of lanaddr against made-up interfaces, so that the results do not
 * depend on the machine; the last test reads the real list instead. entry turns text into an
 * address with its mask, interfaceWith groups such addresses, and listOf wraps the interfaces in a
 * callable that the functions under test query. Broadcast targets, LANv4 and GlobalIPv6s are
 * compared in order, LocalIPs as a set. kUnreadable stands for a list that cannot be read.
 */
#include "lanaddr/lanaddr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::net::Address;
using base::net::Interface;
using base::net::InterfaceAddress;

// A mask of `bits` ones in `bytes` bytes.
Address maskOf(int bits, size_t bytes) {
  // Ones fill each byte from its top bit: 20 bits in 4 bytes give FF FF F0 00. bits may be at most
  // 8 * bytes, since the index into mask is not checked.
  std::vector<uint8_t> mask(bytes, 0);
  for (int i = 0; i < bits; ++i) mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return Address::fromBytes(mask, 0);
}

// "192.168.1.20/24"; maskBytes overrides the mask length (16 for an IPv4 address with a
// 16-byte mask); "fe80::1" without a prefix has no mask.
InterfaceAddress entry(const std::string& text, size_t maskBytes = 0) {
  InterfaceAddress out;
  // Without a slash this is npos, and substr(0, npos) then takes the whole text as the address.
  const size_t slash = text.find('/');
  auto ip = Address::parseIp(text.substr(0, slash));
  EXPECT_TRUE(ip) << text;
  out.ip = *ip;
  if (slash != std::string::npos) {
    out.prefixLength = std::stoi(text.substr(slash + 1));
    const size_t bytes = maskBytes != 0 ? maskBytes : out.ip.ipBytes().size();
    out.netmask = maskOf(out.prefixLength, bytes);
  }
  return out;
}

lanaddr::InterfaceList listOf(std::vector<Interface> interfaces) {
  // The capture is a copy, so the callable outlives the argument and gives the same interfaces at
  // each call.
  return [interfaces] { return base::Result<std::vector<Interface>>(interfaces); };
}

Interface interfaceWith(std::string name, std::vector<InterfaceAddress> addresses, bool loopback = false) {
  Interface out;
  out.name = std::move(name);
  out.up = true;
  out.loopback = loopback;
  out.addresses = std::move(addresses);
  return out;
}

std::vector<std::string> texts(const std::vector<Address>& addresses) {
  std::vector<std::string> out;
  for (const auto& address : addresses) out.push_back(address.toString());
  return out;
}

const lanaddr::InterfaceList kUnreadable = [] { return base::Result<std::vector<Interface>>(base::fail("no list")); };

TEST(LanAddrTest, BroadcastTargetsInOrder) {
  struct Case {
    const char* name;
    std::vector<Interface> interfaces;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"one /24 network",
       {interfaceWith("lo", {entry("127.0.0.1/8"), entry("::1/128")}, true),
        interfaceWith("en0", {entry("192.168.1.20/24"), entry("fe80::1/64")})},
       {"127.0.0.1:9152", "255.255.255.255:9152", "192.168.1.255:9152"}},
      {"/16 and /32", {interfaceWith("en0", {entry("10.20.30.40/16")}), interfaceWith("tun0", {entry("100.64.1.2/32")})},
       {"127.0.0.1:9152", "255.255.255.255:9152", "10.20.255.255:9152", "100.64.1.2:9152"}},
      {"two interfaces on one network keep both",
       {interfaceWith("en0", {entry("192.168.1.20/24")}), interfaceWith("en1", {entry("192.168.1.21/24")})},
       {"127.0.0.1:9152", "255.255.255.255:9152", "192.168.1.255:9152", "192.168.1.255:9152"}},
      {"IPv6 only, a mask of 16 bytes and no mask add nothing",
       {interfaceWith("en0", {entry("2001:db8::5/64"), entry("192.168.7.7/24", 16), entry("192.168.8.8")})},
       {"127.0.0.1:9152", "255.255.255.255:9152"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(lanaddr::BroadcastTargets(9152, listOf(c.interfaces))), c.want) << c.name;
  }
  // A failed list still leaves the two fixed targets, while SubnetBroadcasts in the next test
  // comes back empty.
  EXPECT_EQ(texts(lanaddr::BroadcastTargets(9152, kUnreadable)),
            (std::vector<std::string>{"127.0.0.1:9152", "255.255.255.255:9152"}));
}

TEST(LanAddrTest, LocalIPsAndOwnAddressLists) {
  const auto interfaces = listOf({
      interfaceWith("lo", {entry("127.0.0.1/8"), entry("::1/128")}, true),
      interfaceWith("en0", {entry("192.168.1.20/24"), entry("fe80::aa:1/64"), entry("2001:db8:0:0::5/64"),
                            entry("fd12:3456::9/64"), entry("::ffff:10.0.0.9/120", 16)}),
      interfaceWith("en1", {entry("169.254.3.4/16"), entry("203.0.113.7")}),
  });

  const std::set<std::string> want{"127.0.0.1", "::1", "192.168.1.20", "fe80::aa:1", "2001:db8::5", "fd12:3456::9",
                                   "10.0.0.9", "169.254.3.4"};
  EXPECT_EQ(lanaddr::LocalIPs(interfaces), want) << "shortest forms, no prefix; an entry without a mask is no network";

  EXPECT_EQ(lanaddr::LANv4(interfaces),
            (std::vector<std::string>{"192.168.1.20", "10.0.0.9", "169.254.3.4", "203.0.113.7"}));
  // fc00::/7, link-local and loopback are left out; so is the mapped IPv4 address.
  EXPECT_EQ(lanaddr::GlobalIPv6s(interfaces), (std::vector<std::string>{"2001:db8::5"}));

  EXPECT_TRUE(lanaddr::LocalIPs(kUnreadable).empty());
  EXPECT_TRUE(lanaddr::LANv4(kUnreadable).empty());
  EXPECT_TRUE(lanaddr::GlobalIPv6s(kUnreadable).empty());
  EXPECT_TRUE(lanaddr::SubnetBroadcasts(9152, kUnreadable).empty());
}

TEST(LanAddrTest, TheRealListHoldsLoopback) {
  const auto local = lanaddr::LocalIPs();
  EXPECT_TRUE(local.count("127.0.0.1") == 1) << "the loopback interface carries 127.0.0.1";
  // The number of targets and their addresses depend on the machine, so just the port is checked.
  for (const auto& target : lanaddr::BroadcastTargets(9152)) EXPECT_EQ(target.port(), 9152);
}

}  // namespace
