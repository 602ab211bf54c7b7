// The endpoint lists two ends trade: what this side offers and how the peer's offer is read.
#include "punch/candidates.h"

#include <gtest/gtest.h>

#include <functional>

using base::net::Address;

namespace punch {
namespace {

// Runs the offer builder and the peer-list reader through one table and compares their results as
// text, so order, duplicates and the number of entries all count. Each row wraps its call in a
// closure, which lets two functions with different arguments share the loop at the end.
std::vector<std::string> texts(const std::vector<Address>& list) {
  std::vector<std::string> out;
  for (const auto& address : list) out.push_back(address.toString());
  return out;
}

// Takes the value without a check, so it is only for literals that parse; port 0 is among them.
Address at(const char* text) { return Address::parse(text).value(); }

TEST(PunchCandidates, OfferAndPeerLists) {
  using Strings = std::vector<std::string>;
  struct Case {
    const char* name;
    // Called inside the loop, under the row's trace. Several closures hold `lan` by reference, so
    // it has to outlive the table.
    std::function<std::vector<Address>()> run;
    Strings expected;
  };
  const Strings lan = {"192.168.1.20", "10.0.0.5"};
  const Case cases[] = {
      {"offer: reflexive, mapped, LAN", [&] { return Candidates(40001, at("203.0.113.9:5000"), at("203.0.113.9:6000"), lan); },
       {"203.0.113.9:5000", "203.0.113.9:6000", "192.168.1.20:40001", "10.0.0.5:40001"}},
      {"offer: mapped equal to reflexive listed once",
       [&] { return Candidates(40001, at("203.0.113.9:5000"), at("203.0.113.9:5000"), {}); },
       {"203.0.113.9:5000"}},
      {"offer: mapped form of reflexive listed once",
       [&] { return Candidates(0, at("203.0.113.9:5000"), at("[::ffff:203.0.113.9]:5000"), {}); },
       {"203.0.113.9:5000"}},
      {"offer: local port 0 gives no LAN entry", [&] { return Candidates(0, at("203.0.113.9:5000"), Address(), lan); },
       {"203.0.113.9:5000"}},
      {"offer: local port beyond 65535 gives no LAN entry", [&] { return Candidates(70000, Address(), Address(), lan); },
       {}},
      {"offer: unparsable LAN text skipped",
       [&] { return Candidates(40001, Address(), Address(), Strings{"192.168.1.20", "not-an-ip", "fe80::1", "10.0.0.5:80"}); },
       {"192.168.1.20:40001", "[fe80::1]:40001"}},
      {"offer: LAN equal to reflexive listed once",
       [&] { return Candidates(40001, at("192.168.1.20:40001"), Address(), lan); },
       {"192.168.1.20:40001", "10.0.0.5:40001"}},
      {"offer: port 0 and invalid endpoints left out",
       [&] { return Candidates(40001, at("203.0.113.9:0"), Address(), Strings{"10.0.0.5"}); },
       {"10.0.0.5:40001"}},
      {"peer: list in order, duplicates kept",
       [] { return ParseEps(Strings{"198.51.100.7:5000", "198.51.100.7:5000", "[2001:db8::1]:6000"}, "198.51.100.7:1"); },
       {"198.51.100.7:5000", "198.51.100.7:5000", "[2001:db8::1]:6000"}},
      {"peer: bad texts skipped", [] { return ParseEps(Strings{"x", "198.51.100.7:5000", "1.2.3.4", "host:80"}, ""); },
       {"198.51.100.7:5000"}},
      {"peer: only bad texts, good single endpoint",
       [] { return ParseEps(Strings{"nonsense", "1.2.3.4:99999", "[::1"}, "198.51.100.7:5000"); },
       {"198.51.100.7:5000"}},
      {"peer: IPv6 single endpoint in brackets", [] { return ParseEps({}, "[2001:db8::2]:7000"); },
       {"[2001:db8::2]:7000"}},
      {"peer: nothing parses", [] { return ParseEps(Strings{"a:b"}, "c"); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(c.run()), c.expected);
  }
}

}  // namespace
}  // namespace punch
