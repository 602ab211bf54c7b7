/*
 * Checks how socket addresses are parsed, printed, classified, compared and resolved. The parsing
 * tests run tables of texts through Address::parse: good ones must print back in one normal form
 * that parses to an equal address, and bad ones must give an exact message and, where one is
 * named, a matching sentinel error. Later tests build on that by comparing whole Address values
 * instead of their parts. The resolver tests use literals, "localhost" and requests that fail
 * early, so no outside name server has to answer.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "base/net/address.h"
#include "base/net/errors.h"
#include "base/net/resolve.h"

namespace {

using base::net::Address;
using base::net::Family;

// One accepted text and what it must parse to. A null ip or formatted skips that comparison, for
// results that depend on the machine's interface names.
struct ParseCase {
  const char* text;
  Family family;
  const char* ip;
  uint16_t port;
  const char* formatted;
};

TEST(AddressTest, ParsesAndFormatsHostPort) {
  const ParseCase cases[] = {
      {"1.2.3.4:80", Family::IPv4, "1.2.3.4", 80, "1.2.3.4:80"},
      {"127.0.0.1:0", Family::IPv4, "127.0.0.1", 0, "127.0.0.1:0"},
      {"255.255.255.255:65535", Family::IPv4, "255.255.255.255", 65535, "255.255.255.255:65535"},
      {"[::1]:9150", Family::IPv6, "::1", 9150, "[::1]:9150"},
      {"[::]:1", Family::IPv6, "::", 1, "[::]:1"},
      {"[2001:DB8::0001]:443", Family::IPv6, "2001:db8::1", 443, "[2001:db8::1]:443"},
      {"[::ffff:1.2.3.4]:5", Family::IPv6, "::ffff:1.2.3.4", 5, "[::ffff:1.2.3.4]:5"},
      {"[fe80::1%1]:80", Family::IPv6, nullptr, 80, nullptr},  // zone 1 prints as its interface name
      {"10.0.0.1:", Family::IPv4, "10.0.0.1", 0, "10.0.0.1:0"},  // an empty port is 0, as in Go
      {"10.0.0.1:00080", Family::IPv4, "10.0.0.1", 80, "10.0.0.1:80"},
  };
  // The trace puts the failing row's text in the report, since all rows share the same assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = Address::parse(c.text);
    ASSERT_TRUE(address.has_value()) << address.error().text();
    EXPECT_EQ(address->family(), c.family);
    EXPECT_EQ(address->port(), c.port);
    if (c.ip != nullptr) {
      EXPECT_EQ(address->ip(), c.ip);
    }
    if (c.formatted != nullptr) {
      EXPECT_EQ(address->toString(), c.formatted);
    }
    // Prints and parses once more, which also covers the rows with no fixed text: whatever name
    // zone 1 prints as must be accepted and lead back to an equal address.
    auto again = Address::parse(address->toString());
    ASSERT_TRUE(again.has_value()) << address->toString();
    EXPECT_EQ(*again, *address);
  }
  auto zoned = Address::parse("[fe80::1%1]:80");
  ASSERT_TRUE(zoned.has_value());
  // A numeric zone is taken as the scope id itself, so "%1" gives 1 whatever the interface is
  // called.
  EXPECT_EQ(zoned->scopeId(), 1u);
}

// One rejected text with its full message. A null sentinel means that only the message is
// compared, as for the stray bracket cases.
struct BadCase {
  const char* text;
  const char* error;
  const base::Error* sentinel;
};

TEST(AddressTest, RejectsBadHostPortWithGoTexts) {
  const BadCase cases[] = {
      {"1.2.3.4", "address 1.2.3.4: missing port in address", &base::net::kErrMissingPort},
      {"", "address : missing port in address", &base::net::kErrMissingPort},
      {"::1:80", "address ::1:80: too many colons in address", &base::net::kErrTooManyColons},
      {"[::1]", "address [::1]: missing port in address", &base::net::kErrMissingPort},
      {"[::1]80", "address [::1]80: missing port in address", &base::net::kErrMissingPort},
      {"[::1]:80:90", "address [::1]:80:90: too many colons in address", &base::net::kErrTooManyColons},
      {"[::1:80", "address [::1:80: missing ']' in address", nullptr},
      {"a[b:80", "address a[b:80: unexpected '[' in address", nullptr},
      {"ab]:80", "address ab]:80: unexpected ']' in address", nullptr},
      {"1.2.3.4:65536", "address 65536: invalid port", &base::net::kErrInvalidPort},
      {"1.2.3.4:-1", "address -1: invalid port", &base::net::kErrInvalidPort},
      {"1.2.3.4:http", "address http: invalid port", &base::net::kErrInvalidPort},
      {"host.example:80", "address host.example:80: invalid IP address", &base::net::kErrInvalidAddress},
      {"1.2.3:80", "address 1.2.3:80: invalid IP address", &base::net::kErrInvalidAddress},
      {"01.2.3.4:80", "address 01.2.3.4:80: invalid IP address", &base::net::kErrInvalidAddress},
      {"[fe80::1%nosuchif0]:80", "address [fe80::1%nosuchif0]:80: invalid IP address",
       &base::net::kErrInvalidAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = Address::parse(c.text);
    // The streamed message is evaluated only when the assertion fails, which is when an address
    // exists to print.
    ASSERT_FALSE(address.has_value()) << address->toString();
    EXPECT_EQ(address.error().text(), c.error);
    if (c.sentinel != nullptr) {
      EXPECT_TRUE(address.error().is(*c.sentinel));
    }
  }
}

// Splitting removes the brackets round an IPv6 host and joining puts them back. Neither needs a
// valid IP: names, zones and empty parts pass through as text.
TEST(AddressTest, SplitAndJoinHostPortFollowGo) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"localhost:80", "localhost", "80"},
      {"[::1]:9150", "::1", "9150"},
      {"[fe80::1%eth0]:80", "fe80::1%eth0", "80"},
      {":80", "", "80"},
      {"host:", "host", ""},
      {"[]:80", "", "80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the separators matter here: ":80" gives an empty host and "host:" an empty port, and
    // neither is an error at this level.
    auto parts = base::net::splitHostPort(c.text);
    ASSERT_TRUE(parts.has_value()) << parts.error().text();
    EXPECT_EQ(parts->first, c.host);
    EXPECT_EQ(parts->second, c.port);
  }
  // A colon in the host is what calls for brackets: "::1" gets them and "example.com" does not.
  // The port may be given as a number or as text.
  EXPECT_EQ(base::net::joinHostPort("::1", 9150), "[::1]:9150");
  EXPECT_EQ(base::net::joinHostPort("fe80::1%eth0", "80"), "[fe80::1%eth0]:80");
  EXPECT_EQ(base::net::joinHostPort("example.com", 443), "example.com:443");
}

TEST(AddressTest, ClassifiesAddresses) {
  struct Case {
    const char* ip;
    bool loopback, isPrivate, linkLocal, unspecified, multicast;
  };
  const Case cases[] = {
      {"127.0.0.1", true, false, false, false, false},
      {"127.255.0.9", true, false, false, false, false},
      {"::1", true, false, false, false, false},
      {"::ffff:127.0.0.1", true, false, false, false, false},
      {"10.1.2.3", false, true, false, false, false},
      {"172.16.0.1", false, true, false, false, false},
      {"172.31.255.255", false, true, false, false, false},
      {"172.32.0.1", false, false, false, false, false},
      {"192.168.1.1", false, true, false, false, false},
      {"fd00::2", false, true, false, false, false},
      {"169.254.10.1", false, false, true, false, false},
      {"fe80::1", false, false, true, false, false},
      {"0.0.0.0", false, false, false, true, false},
      {"::", false, false, false, true, false},
      {"239.255.255.250", false, false, false, false, true},
      {"ff02::1", false, false, false, false, true},
      {"8.8.8.8", false, false, false, false, false},
      {"2001:4860::8888", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    auto address = Address::parseIp(c.ip);
    ASSERT_TRUE(address.has_value()) << address.error().text();
    EXPECT_EQ(address->isLoopback(), c.loopback);
    EXPECT_EQ(address->isPrivate(), c.isPrivate);
    EXPECT_EQ(address->isLinkLocal(), c.linkLocal);
    EXPECT_EQ(address->isUnspecified(), c.unspecified);
    EXPECT_EQ(address->isMulticast(), c.multicast);
  }
}

TEST(AddressTest, MapsUnmapsComparesAndHashes) {
  auto v4 = Address::parse("1.2.3.4:80");
  auto mapped = Address::parse("[::ffff:1.2.3.4]:80");
  ASSERT_TRUE(v4 && mapped);
  // The plain and mapped forms reach the same host but compare unequal, so code that matches peers
  // must bring both to one form first, with mapped() or unmapped().
  EXPECT_NE(*v4, *mapped);
  EXPECT_TRUE(mapped->isIPv4Mapped());
  EXPECT_EQ(mapped->unmapped(), *v4);
  EXPECT_EQ(v4->mapped(), *mapped);
  // Unmapping an address that is already plain IPv4 changes nothing, so callers need not test for
  // the mapped form first.
  EXPECT_EQ(v4->unmapped(), *v4);
  EXPECT_TRUE(v4->sameIp(v4->withPort(81)));
  EXPECT_NE(*v4, v4->withPort(81));

  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(Address::fromBytes(bytes, 80), *v4);
  // Three bytes are neither an IPv4 nor an IPv6 address; the result is an invalid Address, not an
  // error value.
  EXPECT_FALSE(Address::fromBytes(std::span<const uint8_t>(bytes, 3), 80).valid());
  EXPECT_EQ(Address().toString(), "<nil>");
  EXPECT_EQ(Address::loopback(Family::IPv6, 7).toString(), "[::1]:7");
  EXPECT_EQ(Address::any(Family::IPv4, 7).toString(), "0.0.0.0:7");

  // Three values go in and two stay: withPort(80) rebuilds the same address as *v4 and must hash
  // and compare equal, while the mapped form remains a separate entry.
  std::unordered_set<Address> set{*v4, *mapped, v4->withPort(80)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ResolveTest, LiteralsNeverReachTheResolverAndNamesDo) {
  // Literals: the answer is the literal itself, whatever the resolver would say.
  auto v6 = base::net::resolve("[::1]", 443);
  ASSERT_TRUE(v6.has_value()) << v6.error().text();
  ASSERT_EQ(v6->size(), 1u);
  EXPECT_EQ(v6->front().toString(), "[::1]:443");
  // A literal of the wrong family is an error; it is not converted to the family asked for.
  auto mismatch = base::net::resolve("::1", 443, Family::IPv4);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().text(), "address ::1: no suitable address found");

  // "localhost" comes from the hosts file and is always a loopback address.
  auto local = base::net::resolve("localhost", 80, Family::IPv4);
  ASSERT_TRUE(local.has_value()) << local.error().text();
  ASSERT_FALSE(local->empty());
  for (const auto& address : *local) {
    EXPECT_TRUE(address.isLoopback()) << address.toString();
    EXPECT_EQ(address.port(), 80);
  }

  base::net::ResolveOptions withLimit;
  withLimit.timeout = std::chrono::seconds(10);
  auto limited = base::net::resolve("localhost", 81, withLimit);
  ASSERT_TRUE(limited.has_value()) << limited.error().text();

  std::stop_source stopped;
  // The stop is requested before the call, so the result must be the cancellation and not a failed
  // lookup of the name.
  stopped.request_stop();
  base::net::ResolveOptions cancelled;
  cancelled.stop = stopped.get_token();
  auto none = base::net::resolve("name.invalid", 80, cancelled);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().is(base::net::kErrCanceled)) << none.error().text();

  // An empty host counts as an unknown name here and does not stand for every local address.
  auto empty = base::net::resolve("", 80);
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(empty.error().is(base::net::kErrNoSuchHost));
}

}  // namespace
