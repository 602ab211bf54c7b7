// The SSDP search: what goes out, how long it listens, and which answers count.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "portmap/upnp.h"
#include "portmap_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace portmap_test;
using fakegateway::FakeSsdpResponder;
using fakegateway::ssdpAnswer;
using portmap::AddressPolicy;

// The request is spelled out here in full, so the comparison below is byte for byte: header order,
// the MX value of 2, the CR LF line ends and the closing blank line all count. Only the search
// target varies.
std::string mSearchFor(const std::string& target) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: " + target + "\r\n\r\n";
}

TEST(SsdpSearchTest, SendsFiveSearchesInOrderAndListensTheWholeSearchTime) {
  // With an empty answer list the responder sends nothing back but still records each search,
  // which leaves the listening time and the requests as the only things to observe.
  auto responder = FakeSsdpResponder::start({});
  ASSERT_TRUE(responder.has_value()) << responder.error().text();
  // The steady clock is used because a change of the wall clock during the search would distort
  // the measured time.
  const auto started = std::chrono::steady_clock::now();
  auto found = portmap::discoverIGDs(kTestSearch, (*responder)->address(), AddressPolicy::AdmitLoopbackForTests);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(found.has_value()) << found.error().text();
  // Silence is not an error. The search succeeds with an empty list, and it is for the caller to
  // decide what finding nothing means.
  EXPECT_TRUE(found->empty());
  // No answer ends a search early: it always lasts its full time.
  EXPECT_GE(took, kTestSearch - 5ms);

  const std::vector<std::string> expected = {
      mSearchFor("urn:schemas-upnp-org:device:InternetGatewayDevice:1"),
      mSearchFor("urn:schemas-upnp-org:device:InternetGatewayDevice:2"),
      mSearchFor("urn:schemas-upnp-org:service:WANIPConnection:1"),
      mSearchFor("urn:schemas-upnp-org:service:WANIPConnection:2"),
      mSearchFor("urn:schemas-upnp-org:service:WANPPPConnection:1"),
  };
  // Comparing whole vectors fixes the count and the order as well as the text: a repeated, missing
  // or swapped search fails here.
  EXPECT_EQ((*responder)->searches(), expected);
}

TEST(SsdpSearchTest, LocationsAreTakenOnceInOrderOfFirstAnswer) {
  const std::string first = "http://127.0.0.1:5001/first.xml";
  const std::string second = "http://127.0.0.1:5002/second.xml";
  // Every one of the five searches gets all of these: duplicates within and across answers.
  auto responder = FakeSsdpResponder::start(
      {ssdpAnswer(first), ssdpAnswer(first), "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", ssdpAnswer(second)});
  ASSERT_TRUE(responder.has_value());
  auto found = portmap::discoverIGDs(kTestSearch, (*responder)->address(), AddressPolicy::AdmitLoopbackForTests);
  ASSERT_TRUE(found.has_value());
  // Five searches with four answers each make twenty answers, fifteen of them with a location.
  // They must shrink to two entries, with first ahead of second because it was answered first. The
  // answer without a LOCATION header adds nothing, not even an empty string.
  EXPECT_EQ(*found, (std::vector<std::string>{first, second}));
}

TEST(SsdpSearchTest, HostileAnswersAreSkippedAndLoopbackNeedsTheTestPolicy) {
  // The acceptable answer goes last in the list, so a search that gave up at the first bad answer
  // would never reach it.
  const std::string good = "http://127.0.0.1:5003/igd.xml";
  auto responder = FakeSsdpResponder::start({
      ssdpAnswer("https://127.0.0.1:5004/tls.xml"),        // not plain http
      ssdpAnswer("http://127.0.0.2:5005/other.xml"),       // another host than the sender
      ssdpAnswer("http://8.8.8.8/public.xml"),             // a public address
      ssdpAnswer("http://localhost:5006/name.xml"),        // a name, not a literal
      ssdpAnswer("http://127.0.0.1:5007/a\nX-Evil: 1"),    // a line break inside the value
      ssdpAnswer("http://127.0.0.1:5008/a b"),             // a blank inside the value
      ssdpAnswer("file:///etc/passwd"),
      ssdpAnswer(good),
  });
  ASSERT_TRUE(responder.has_value());
  auto underTest = portmap::discoverIGDs(kTestSearch, (*responder)->address(), AddressPolicy::AdmitLoopbackForTests);
  ASSERT_TRUE(underTest.has_value());
  // Exact equality covers both directions: each bad location is left out, and the good one appears
  // once although all five searches were answered with it.
  EXPECT_EQ(*underTest, std::vector<std::string>{good});

  // 127.0.0.1:9150 is the local host program's API: in production no answer may point there.
  auto production = portmap::discoverIGDs(kTestSearch, (*responder)->address(), AddressPolicy::Production);
  // The same responder gives the same answers as before, so the policy is the only difference.
  // Even the location accepted above is now dropped, and the result is again an empty list rather
  // than an error.
  ASSERT_TRUE(production.has_value());
  EXPECT_TRUE(production->empty());
}

TEST(SsdpSearchTest, LocationFilterRules) {
  struct Case {
    const char* location;
    // The address the answer came from. A location passes only if its host is this same address.
    const char* source;
    AddressPolicy policy;
    bool accepted;
  };
  const Case cases[] = {
      {"http://192.168.1.1:5000/rootDesc.xml", "192.168.1.1", AddressPolicy::Production, true},
      {"HTTP://10.0.0.1/desc", "10.0.0.1", AddressPolicy::Production, true},
      {"http://100.64.0.1:80/d", "100.64.0.1", AddressPolicy::Production, true},    // carrier-grade NAT router
      {"http://169.254.3.4:80/d", "169.254.3.4", AddressPolicy::Production, true},  // link-local router
      {"http://[fe80::1]:80/d", "fe80::1", AddressPolicy::Production, true},
      {"http://192.168.1.1:5000/d", "192.168.1.2", AddressPolicy::Production, false},  // not the sender
      {"http://100.128.0.1/d", "100.128.0.1", AddressPolicy::Production, false},       // public
      {"http://127.0.0.1:9150/api", "127.0.0.1", AddressPolicy::Production, false},
      {"http://127.0.0.1:9150/api", "127.0.0.1", AddressPolicy::AdmitLoopbackForTests, true},
      {"https://192.168.1.1/d", "192.168.1.1", AddressPolicy::Production, false},
      {"http://router.lan/d", "192.168.1.1", AddressPolicy::Production, false},
      {"http://192.168.1.1\r\n/d", "192.168.1.1", AddressPolicy::Production, false},
      {"http://user@192.168.1.1/d", "192.168.1.1", AddressPolicy::Production, true},
      {"", "192.168.1.1", AddressPolicy::Production, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portmap::locationAccepted(c.location, ip(c.source), c.policy), c.accepted)
        << c.location << " from " << c.source;
  }
}

TEST(SsdpHeaderTest, FindsHeadersByNameIgnoringCaseAndSpace) {
  struct Case {
    const char* answer;
    const char* name;
    // An empty string is expected both for a header that is absent and for one that is present
    // without a value, so a caller cannot tell the two apart.
    const char* value;
  };
  // A line is split at its first colon only, which is why X yields a:b:c whole. In the LF-only row
  // the text before the first colon is the status line, the LF and LOCATION together, and that is
  // not the name searched for.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nLOCATION: http://a/\r\n\r\n", "LOCATION", "http://a/"},
      {"HTTP/1.1 200 OK\r\nlocation:   http://a/  \r\n", "Location", "http://a/"},
      {"HTTP/1.1 200 OK\r\n \tLocation\t : http://a/\r\n", "LOCATION", "http://a/"},
      {"LOCATION: first\r\nLOCATION: second\r\n", "LOCATION", "first"},   // the status line takes part
      {":LOCATION: no\r\nLOCATION: yes\r\n", "LOCATION", "yes"},          // a colon at position 0 names nothing
      {"HTTP/1.1 200 OK\r\nST: x\r\n", "LOCATION", ""},
      {"HTTP/1.1 200 OK\nLOCATION: lf-only\n", "LOCATION", ""},          // lines end at CR LF only
      {"HTTP/1.1 200 OK\r\nLOCATION:\r\n", "LOCATION", ""},
      {"HTTP/1.1 200 OK\r\nX: a:b:c\r\n", "X", "a:b:c"},
      {"", "LOCATION", ""},
  };
  // The answer is printed through PrintToString so that CR, LF and tabs show up as escapes in a
  // failure message.
  for (const Case& c : cases) EXPECT_EQ(portmap::ssdpHeader(c.answer, c.name), c.value) << testing::PrintToString(std::string(c.answer));
}

TEST(SandboxTest, OnlyLoopbackTargetsWhileSandboxed) {
  const auto group = base::net::Address::parse("239.255.255.250:1900").value();
  const auto router = ip("192.168.1.1");
  const auto local = base::net::Address::loopback(base::net::Family::IPv4, 5351);
  {
    // The setting is tied to this block by the object's lifetime, so the next block can set up its
    // own state.
    testsupport::ScopedEnv sandbox("QVR_NET_SANDBOX", "1");
    EXPECT_TRUE(portmap::netSandboxed());
    EXPECT_FALSE(portmap::sandboxAllows(group));
    // A private address on the local network is refused just like the multicast group. Being near
    // is not enough, it has to be loopback.
    EXPECT_FALSE(portmap::sandboxAllows(router));
    EXPECT_TRUE(portmap::sandboxAllows(local));
  }
  {
    // Passing std::nullopt instead of a value stands for the variable not being set, and the same
    // two targets refused above must then be allowed.
    testsupport::ScopedEnv open("QVR_NET_SANDBOX", std::nullopt);
    EXPECT_FALSE(portmap::netSandboxed());
    EXPECT_TRUE(portmap::sandboxAllows(group));
    EXPECT_TRUE(portmap::sandboxAllows(router));
  }
}

}  // namespace
