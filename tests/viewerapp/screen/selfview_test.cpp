/*
 * Checks how the viewer decides that a target is the machine it runs on, and what follows for the
 * picture: mirror, warning or neither. The interface list is passed in as a function, so apart
 * from one call that uses the default list the results do not depend on the network of the machine
 * running the tests. selfMirror and selfMirrorWarning take the same host, monitor count and list,
 * and also depend on WAYLAND_DISPLAY, which is set anew for each case.
 */
#include "viewerapp/screen/selfview.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using base::net::Address;
using base::net::Interface;
using base::net::InterfaceAddress;

// The text must be a valid IP address, since the parse result is used unchecked, and the prefix
// must not exceed the address's bits: 32 for IPv4, 128 for IPv6.
InterfaceAddress network(const char* ip, int prefix) {
  InterfaceAddress entry;
  entry.ip = *Address::parseIp(ip);
  entry.prefixLength = prefix;
  std::vector<uint8_t> mask(entry.ip.ipBytes().size(), 0);
  for (int i = 0; i < prefix; ++i) mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  entry.netmask = Address::fromBytes(mask, 0);
  return entry;
}

// This machine for the tests: loopback, a LAN address, a link-local and a global IPv6 address.
const lanaddr::InterfaceList kThisMachine = [] {
  Interface lo;
  lo.name = "lo";
  lo.loopback = true;
  lo.addresses = {network("127.0.0.1", 8), network("::1", 128)};
  Interface en;
  en.name = "en0";
  en.addresses = {network("192.168.1.20", 24), network("fe80::aa:1", 64), network("2001:db8::5", 64)};
  std::vector<Interface> list{lo, en};
  return base::Result<std::vector<Interface>>(list);
};

const lanaddr::InterfaceList kUnreadable = [] { return base::Result<std::vector<Interface>>(base::fail("no list")); };

TEST(SelfViewTest, TargetsThatNameThisMachine) {
  struct Case {
    const char* target;
    bool self;
  };
  const Case cases[] = {
      {"localhost", true},
      {"LocalHost:9150", true},
      {"  localhost  ", true},
      {"127.0.0.1", true},
      {"127.8.9.10:9150", true},  // all of 127/8 is loopback
      {"::1", true},
      {"[::1]:9150", true},
      {"[::1]", true},
      {"192.168.1.20", true},
      {"192.168.1.20:9150", true},
      {"::ffff:192.168.1.20", true},  // IPv4-mapped form of an own address
      {"[::ffff:192.168.1.20]:9150", true},
      {"fe80::aa:1", true},
      {"2001:db8::5", true},
      {"192.168.1.21", false},
      {"2001:db8::6", false},
      {"this-machines-own-name", false},  // names are never resolved
      {"1234567890", false},              // a device ID
      {"123 456 7890", false},
      {"", false},
      {"   ", false},
      {"[]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(viewerapp::selfTarget(c.target, kThisMachine), c.self) << '"' << c.target << '"';

  // Without an interface list only loopback and "localhost" are known.
  EXPECT_TRUE(viewerapp::selfTarget("127.0.0.1", kUnreadable));
  EXPECT_FALSE(viewerapp::selfTarget("192.168.1.20", kUnreadable));
  // The machine's own list has loopback.
  EXPECT_TRUE(viewerapp::selfTarget("127.0.0.1:9150"));
}

TEST(SelfViewTest, MirrorAndWarningFollowMonitorsAndWayland) {
  struct Case {
    const char* wayland;  // nullptr: unset
    const char* host;
    int64_t monitors;
    bool mirror;
    bool warning;
  };
  // Both results need a target on this machine and at least one monitor. Without Wayland exactly
  // one monitor gives the mirror; with Wayland any such count gives the warning instead, so no
  // case has both.
  const Case cases[] = {
      {nullptr, "127.0.0.1", 1, true, false},
      {nullptr, "127.0.0.1", 2, false, false},   // a second screen: show the picture
      {nullptr, "127.0.0.1", 0, false, false},   // no monitors reported yet
      {"", "127.0.0.1", 1, true, false},         // empty counts as unset
      {"wayland-0", "127.0.0.1", 1, false, true},
      {"wayland-0", "127.0.0.1", 3, false, true},
      {"wayland-0", "127.0.0.1", 0, false, false},
      {nullptr, "10.9.8.7", 1, false, false},    // not this machine
      {"wayland-0", "1234567890", 1, false, false},
  };
  for (const Case& c : cases) {
    // Lives to the end of the iteration, so both calls see the same value. The null check comes
    // first because a std::string must not be built from a null pointer.
    testsupport::ScopedEnv env("WAYLAND_DISPLAY", c.wayland ? std::optional<std::string>(c.wayland) : std::nullopt);
    EXPECT_EQ(viewerapp::selfMirror(c.host, c.monitors, kThisMachine), c.mirror)
        << c.host << " monitors " << c.monitors << " wayland " << (c.wayland ? c.wayland : "unset");
    EXPECT_EQ(viewerapp::selfMirrorWarning(c.host, c.monitors, kThisMachine), c.warning)
        << c.host << " monitors " << c.monitors << " wayland " << (c.wayland ? c.wayland : "unset");
  }
}

TEST(SelfViewTest, MonitorCountsAreClamped) {
  // The range is 0 to 16. INT64_MAX shows that the clamp has to come before narrowing to int: cut
  // to 32 bits it would be -1 and end up as 0.
  const std::pair<int64_t, int> cases[] = {{-5, 0}, {0, 0}, {1, 1}, {16, 16}, {17, 16}, {INT64_MAX, 16}};
  for (auto [reported, want] : cases) EXPECT_EQ(viewerapp::clampMonitorCount(reported), want) << reported;
}

}  // namespace
