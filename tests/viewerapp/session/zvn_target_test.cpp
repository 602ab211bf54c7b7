#include "viewerapp/session/zvn_target.h"

#include <gtest/gtest.h>

namespace viewerapp {
namespace {

TEST(ZVNTarget, IsZVNIDAcceptsTenDigitsWithSpacesOnly) {
  const struct {
    const char* text;
    bool id;
  } cases[] = {
      {"1234567890", true},    {"123 456 7890", true},  {" 123 456 7890 ", true}, {"12345", false},
      {"123-456-7890", false}, {"123\t456\t7890", false}, {"12345678901", false},   {"", false},
      {"123 456 789", false},  {"１２３4567890", false},    {"10.0.0.7", false},       {"1234567890:9150", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isZVNID(c.text), c.id) << '"' << c.text << '"';
}

TEST(ZVNTarget, NormalizeRemovesEverySpace) {
  EXPECT_EQ(normalizeZVNID("  123 456 7890 "), "1234567890");
  EXPECT_EQ(normalizeZVNID("1234567890"), "1234567890");
}

TEST(ZVNTarget, SplitTable) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"ws://10.0.0.7:9200", "10.0.0.7", 9200},
      {"wss://10.0.0.7:9200", "10.0.0.7", 9200},
      {"ws://wss://h:1", "h", 1},            // both prefixes, in that order
      {"wss://ws://h:1", "ws://h:1", 0},     // only the first check matches here; the rest does not split
      {"WS://h:2", "WS://h:2", 0},           // case-sensitive, and then too many colons
      {" ws://h:3", "ws://h:3", 0},          // the prefix is looked for before trimming
      {"10.0.0.7", "10.0.0.7", 0},
      {"  10.0.0.7:9150  ", "10.0.0.7", 9150},
      {"[fe80::1]:9300", "fe80::1", 9300},
      {"fe80::1", "fe80::1", 0},              // too many colons: the whole text
      {"[fe80::1]", "fe80::1", 0},            // bracketed without a port: the literal the dial takes
      {" [fe80::1%eth0] ", "fe80::1%eth0", 0},
      {"[fe80::1", "[fe80::1", 0},
      {"[a]b]", "[a]b]", 0},
      {"a:b:c", "a:b:c", 0},
      {"10.0.0.7:9200x", "10.0.0.7", 9200},
      {"10.0.0.7:x9200", "10.0.0.7", 0},
      {"10.0.0.7:", "10.0.0.7", 0},
      {"10.0.0.7:+81", "10.0.0.7", 81},
      {"10.0.0.7:-5", "10.0.0.7", -5},
      {"10.0.0.7:99999999999999999999", "10.0.0.7", 0},
      {":9150", "", 9150},
      {"host.example:443", "host.example", 443},
      {"1234567890", "1234567890", 0},
  };
  for (const auto& c : cases) {
    const auto [host, port] = splitZVNTarget(c.text);
    EXPECT_EQ(host, c.host) << '"' << c.text << '"';
    EXPECT_EQ(port, c.port) << '"' << c.text << '"';
  }
}

TEST(ZVNTarget, WithDefaultPortTable) {
  const struct {
    const char* target;
    const char* want;
  } cases[] = {
      {"10.0.0.7", "10.0.0.7:9150"},   {" 10.0.0.7 ", "10.0.0.7:9150"}, {"10.0.0.7:9200", "10.0.0.7:9200"},
      {"fe80::1", "fe80::1"},          {"123 456 7890", "123 456 7890"}, {"", ""},
      {"   ", ""},                     {"12345", "12345:9150"},          {"host.example", "host.example:9150"},
  };
  for (const auto& c : cases) EXPECT_EQ(withDefaultPort(c.target), c.want) << '"' << c.target << '"';
}

// Two hosts behind one address (a port forward to each) keep apart, and what was filed under the
// address alone stays the default port's.
TEST(ZVNTarget, EntryNamesJoinAPortOtherThanTheDefault) {
  const struct {
    const char* target;
    const char* name;
  } cases[] = {
      {"10.0.0.5", "10.0.0.5"},
      {"10.0.0.5:9150", "10.0.0.5"},
      {" ws://10.0.0.5:9150", "ws://10.0.0.5:9150"},  // the prefix is looked for before trimming
      {"ws://10.0.0.5:9151", "10.0.0.5:9151"},
      {"10.0.0.5:9151", "10.0.0.5:9151"},
      {"Desk.LAN:9200", "Desk.LAN:9200"},
      {"[fe80::1]:9151", "[fe80::1]:9151"},
      {"[fe80::1]:9150", "fe80::1"},
      {"fe80::1", "fe80::1"},
      {"10.0.0.5:0", "10.0.0.5"},
      {"10.0.0.5:x", "10.0.0.5"},
      {"123 456 7890", "123 456 7890"},
      {"1234567890:9151", "1234567890"},
      {":9151", ""},
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(targetEntryName(c.target), c.name) << '"' << c.target << '"';
  EXPECT_EQ(targetEntryName("10.0.0.5", 9151), "10.0.0.5:9151");
  EXPECT_EQ(targetEntryName("10.0.0.5", 9150), "10.0.0.5");
  EXPECT_EQ(targetEntryName("10.0.0.5", 0), "10.0.0.5");
  EXPECT_EQ(targetEntryName("fd00::5", 9200), "[fd00::5]:9200");
  EXPECT_EQ(targetEntryName("1234567890", 9200), "1234567890");
}

}  // namespace
}  // namespace viewerapp
