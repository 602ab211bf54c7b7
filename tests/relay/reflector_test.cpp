/*
 * Checks how a relay URL is turned into the address of its reflector: the host's IPv4 address
 * joined with the build's reflector port, or an invalid address when there is none. A table stands
 * in for DNS and records each question, so the cases can also tell whether a lookup took place.
 * The last two tests leave the resolver argument out, one with a literal address and one with
 * localhost.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/build_settings.h"
#include "relay/relay.h"

namespace {

using base::net::Address;

// A resolver that answers from a table and notes the names it was asked for.
struct TableResolver {
  std::vector<std::string> asked;
  relay::Resolver resolver() {
    // The callable points back to this table, which must stay alive while it is used. The name is
    // noted before the answer is chosen, so failed lookups count too.
    return [this](std::string_view host) -> base::Result<std::vector<Address>> {
      asked.emplace_back(host);
      auto addresses = [](std::vector<std::string> ips) {
        std::vector<Address> list;
        // Port 443 is only there to build the address; the result is expected to carry the
        // reflector port.
        for (const auto& ip : ips) list.push_back(*Address::parseIp(ip, 443));
        return list;
      };
      if (host == "v4.example") return addresses({"2001:db8::1", "198.51.100.7", "198.51.100.8"});
      if (host == "mapped.example") return addresses({"2001:db8::1", "::ffff:198.51.100.9"});
      if (host == "v6only.example") return addresses({"2001:db8::1", "2001:db8::2"});
      // A lookup that succeeds with no addresses differs from the failure below, yet both must end
      // in an invalid address.
      if (host == "empty.example") return std::vector<Address>{};
      return base::fail("lookup " + std::string(host) + ": no such host");
    };
  }
};

TEST(Reflector, AddressOfTheRelayHostAtTheReflectorPort) {
  const int port = base::build::kRelayReflectorPort;
  const struct {
    const char* url;
    const char* expected;  // "" for the invalid address
    bool resolves;
  } cases[] = {
      {"ws://192.0.2.10:9151/ws", "192.0.2.10", false},
      {"ws://[::ffff:192.0.2.11]:9151/ws", "192.0.2.11", false},
      {"wss://[2001:db8::9]/relay", "2001:db8::9", false},
      {"wss://v4.example/relay", "198.51.100.7", true},
      {"wss://mapped.example:8443/relay", "198.51.100.9", true},
      {"wss://v6only.example/relay", "", true},
      {"wss://empty.example/relay", "", true},
      {"wss://missing.example/relay", "", true},
      {"ws://[::1/ws", "", false},
      {"not a url", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A fresh table for each case keeps the count at one or zero.
    TableResolver table;
    const Address reflector = relay::ReflectorAddr(c.url, table.resolver());
    // Literal addresses and URLs that do not parse must not reach the resolver.
    EXPECT_EQ(table.asked.size(), c.resolves ? 1u : 0u);
    if (std::string(c.expected).empty()) {
      EXPECT_FALSE(reflector.valid()) << reflector.toString();
      continue;
    }
    ASSERT_TRUE(reflector.valid());
    EXPECT_EQ(reflector.ip(), c.expected);
    EXPECT_EQ(reflector.port(), port);
  }
}

TEST(Reflector, BuiltInPlainEndpointNamesTheRelaysIPv4) {
  const Address reflector = relay::ReflectorAddr(relay::builtinEndpoints().front());
  ASSERT_TRUE(reflector.valid());
  EXPECT_EQ(reflector.ip(), base::build::kRelayIPv4);
  EXPECT_EQ(reflector.port(), base::build::kRelayReflectorPort);
  EXPECT_EQ(reflector.family(), base::net::Family::IPv4);
}

TEST(Reflector, SystemResolverForLocalhost) {
  // "localhost" resolves through /etc/hosts, without the network.
  const Address reflector = relay::ReflectorAddr("ws://localhost:9151/ws");
  ASSERT_TRUE(reflector.valid());
  EXPECT_EQ(reflector.ip(), "127.0.0.1");
}

}  // namespace
