// The direct dials: one address ("/stream" URL, the host's refusal words, the link's read limit)
// and the race over a host's direct candidates against real fake hosts on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>

#include "base/net/tcp.h"
#include "base/task.h"
#include "fakehost/fake_host.h"
#include "support/eventually.h"
#include "viewerapp/session/dial.h"
#include "ws/dialer.h"
#include "ws/url.h"
#include "vtransport/ws_transport.h"
#include "wstest/listener.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using fakehost::isEvent;

bool eventually(const std::function<bool()>& pred, base::Duration limit = 15s) {
  return testsupport::eventually(pred, limit, 5ms);
}

// EXPECT is used because ASSERT needs a function that returns void; on failure the caller gets
// null and has to check for it before using the host.
std::unique_ptr<fakehost::FakeHost> startHost(fakehost::Options options = {}) {
  auto host = fakehost::FakeHost::start(std::move(options));
  EXPECT_TRUE(host) << host.error().text();
  return host ? std::move(*host) : nullptr;
}

// A loopback port that nothing listens on (taken and let go at once).
int closedPort() {
  // Port 0 lets the system choose a free port. The listener closes when this function returns, so
  // a later dial to that port is refused at once.
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  EXPECT_TRUE(listener);
  return listener ? (*listener)->localAddress().port() : 1;
}

// Counts this process's open descriptors through Linux's /proc. The iterator's own descriptor is
// counted too, but equally in each call, so two counts can still be compared.
size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Returns -1 when the transport is no WebSocket, a value that cannot be mistaken for a real limit.
int64_t readLimitOf(client& link) {
  auto* ws = dynamic_cast<vtransport::WS*>(&link.transport());
  return ws == nullptr ? -1 : ws->conn().ReadLimit();
}

// Query values are form-encoded: in "a b&c=d/é" the blank becomes "+", "&" becomes "%26", and "é"
// its two UTF-8 bytes "%C3%A9". An IPv6 zone's "%" has to be written "%25" inside the brackets.
TEST(DialTimeout, StreamURLKeepsItsQueryOrderAndBracketsIPv6) {
  const struct {
    std::string host;
    int port;
    std::string device;
    bool control;
    std::string url;
  } cases[] = {
      {"10.0.0.5", 9150, "viewer-0123456789abcdef", true,
       "ws://10.0.0.5:9150/stream?device=viewer-0123456789abcdef&e2e=1&role=control"},
      {"fd00::5", 9150, "viewer-1", false, "ws://[fd00::5]:9150/stream?device=viewer-1&e2e=1&role=view"},
      {"fe80::1%eth0", 9151, "viewer-1", true, "ws://[fe80::1%25eth0]:9151/stream?device=viewer-1&e2e=1&role=control"},
      {"host.example", 40000, "a b&c=d/é", true,
       "ws://host.example:40000/stream?device=a+b%26c%3Dd%2F%C3%A9&e2e=1&role=control"},
  };
  for (const auto& c : cases) EXPECT_EQ(streamURL(c.host, c.port, c.device, c.control), c.url);
  // The dialler reads the zone back from the URL and dials it as the user wrote it.
  auto parsed = ws::parseUrl(streamURL("fe80::1%eth0", 9151, "viewer-1", true));
  ASSERT_TRUE(parsed) << parsed.error().text();
  // The round trip turns "%25" back into "%"; the system would not know an interface called
  // "25eth0".
  EXPECT_EQ(ws::dialAddress(*parsed, false), "[fe80::1%eth0]:9151");
}

TEST(DialTimeout, RefusalWordsAreTrimmedCleanedAndCutAt512Bytes) {
  // Longer than the 512 bytes that are read. With a blank in front, the blank uses up one of them
  // and is trimmed afterwards, which leaves 511 letters: the cut comes before the trim.
  const std::string long_words(600, 'w');
  const struct {
    // Cleaning drops ESC and bell and turns CR and LF into one blank each, so "denied\r\nby" gets
    // two blanks. What remains of an escape, such as "[2J", is kept as plain text.
    std::string body;
    std::string error;  // "" : the dial's own error (not the body)
  } cases[] = {
      {"\n  not today  \t", "not today"},
      {" " + long_words, std::string(kRefusalTextLimit - 1, 'w')},  // 512 bytes read, the blank trimmed
      // A terminal escape, a bell and line breaks never reach a label; the words stay.
      {"\x1b[2J\x1b[31mdenied\r\nby\x07 policy\x1b[0m\r\n", "[2J[31mdenied  by policy[0m"},
      {"   \n", ""},
      {"\x1b\x07\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 20));
    fakehost::Options options;
    options.script.refuse = c.body;
    auto host = startHost(options);
    ASSERT_TRUE(host);
    auto link = dialTimeout("127.0.0.1", host->port(), "viewer-test", true, 5s);
    ASSERT_FALSE(link);
    // Words left after cleaning become the error itself, under kHostRefused. If nothing is left,
    // the dial's own error with the 403 status is kept, under another cause.
    if (!c.error.empty()) {
      EXPECT_EQ(link.error().text(), c.error);
      EXPECT_TRUE(link.error().is(kHostRefused));
    } else {
      EXPECT_NE(link.error().text().find("403"), std::string::npos) << link.error().text();
      EXPECT_TRUE(link.error().is(kNoSessionThere));  // no words: just an address that opened no session
    }
  }
}

TEST(DialTimeout, AnswersThatOpenNoSessionAndTargetsThatAreNoAddress) {
  auto web = wstest::Listener::start([](std::shared_ptr<ws::Conn>, const wstest::Upgraded&, std::stop_token) {},
                                     {.screen = [](const wstest::Upgraded&) -> std::optional<wstest::Refusal> {
                                       // Each upgrade request is turned down with this page, as an
                                       // ordinary web server on the dialled port would do.
                                       return wstest::Refusal{404, "Not Found", "<h1>no such page</h1>"};
                                     }});
  ASSERT_TRUE(web);
  auto notFound = dialTimeout("127.0.0.1", (*web)->port(), "viewer-secret-id", true, 5s);
  ASSERT_FALSE(notFound);
  // The 404 also has a body, yet unlike the words of a refusing host it does not lead to
  // kHostRefused.
  EXPECT_TRUE(notFound.error().is(kNoSessionThere)) << notFound.error().text();

  // Nothing is dialled for these, and no error names the stream URL with the device id.
  const struct {
    std::string host;
    // Ports must lie in 1 to 65535, which rules out 0 and 70000. The name of 254 letters is one
    // over the 253 that DNS allows.
    int port;
  } bad[] = {{"10.0.0.5 7", 9150}, {"", 9150}, {"a..b", 9150}, {".lan", 9150}, {"host/path", 9150},
             {"10.0.0.5", 0},      {"10.0.0.5", 70000}, {std::string(254, 'h'), 9150}};
  for (const auto& c : bad) {
    auto link = dialTimeout(c.host, c.port, "viewer-secret-id", true, 5s);
    ASSERT_FALSE(link) << c.host;
    EXPECT_TRUE(link.error().is(kBadAddress)) << link.error().text();
    // Error texts can end up in front of a person or in a log, so neither the device id nor the
    // URL containing it may appear in them.
    EXPECT_EQ(link.error().text().find("viewer-secret-id"), std::string::npos) << link.error().text();
    EXPECT_EQ(link.error().text().find("ws://"), std::string::npos) << link.error().text();
  }
  // The other side of the check: IPv6 literals, single labels, hyphens and underscores have to
  // pass.
  for (const std::string host : {"10.0.0.5", "fd00::5", "localhost", "desk-7.example.lan", "my_box"}) {
    EXPECT_TRUE(isDialableHost(host)) << host;
  }
}

TEST(DialTimeout, SessionLinksAcceptSixtyFourMebibytes) {
  auto host = startHost();
  ASSERT_TRUE(host);
  auto link = dialTimeout("127.0.0.1", host->port(), "viewer-test", false, 5s);
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_EQ(readLimitOf(**link), kLinkReadLimit);
  // 64 * 1024 * 1024, written out so that a change of the constant is noticed here.
  EXPECT_EQ(kLinkReadLimit, 67'108'864);
  EXPECT_EQ((*link)->pathKind(), "");
  // The dial can return before the host has logged the session, so latestSession() is read only
  // after this event.
  ASSERT_TRUE(host->log().waitFor(isEvent("connected"), 10s));
  EXPECT_EQ(host->latestSession()->queryValue("role"), "view");
  (*link)->close();
}

TEST(DirectCandidates, OrderKindsAndWhatIsLeftOut) {
  // The base that the variants below copy, each with one field changed, so a difference in the
  // result comes from that field.
  relay::Candidates full;
  full.Online = true;
  full.Reflexive = "203.0.113.5";
  full.Port = 9150;
  full.Mapped = 40000;
  // Empty entries, here and in LAN, must not turn into candidates.
  full.IP6 = {"2001:db8::5", ""};
  full.LAN = {"192.168.1.4", "", "203.0.113.5"};  // the last is the public address again

  // A mapped port equal to the direct port would give the same address twice, so the UPnP entry
  // drops out.
  relay::Candidates mappedIsPort = full;
  mappedIsPort.Mapped = 9150;
  // IPv6 and LAN entries are dialled on Port too, so port 0 removes them together with the public
  // one and leaves just the mapped port.
  relay::Candidates noPort = full;
  noPort.Port = 0;
  relay::Candidates noPublic = full;
  noPublic.Reflexive = "";
  relay::Candidates offline = full;
  offline.Online = false;

  const struct {
    const char* name;
    const relay::Candidates* candidates;
    bool ownIPv6;
    std::vector<ep> want;
  } cases[] = {
      {"everything", &full, true,
       {{"203.0.113.5", 9150, "public-IP"},
        {"203.0.113.5", 40000, "UPnP-port"},
        {"2001:db8::5", 9150, "IPv6"},
        {"192.168.1.4", 9150, "LAN"}}},
      {"no own global IPv6", &full, false,
       {{"203.0.113.5", 9150, "public-IP"}, {"203.0.113.5", 40000, "UPnP-port"}, {"192.168.1.4", 9150, "LAN"}}},
      {"mapped port equals the port", &mappedIsPort, false,
       {{"203.0.113.5", 9150, "public-IP"}, {"192.168.1.4", 9150, "LAN"}}},
      {"no direct port", &noPort, true, {{"203.0.113.5", 40000, "UPnP-port"}}},
      {"no public address", &noPublic, false, {{"192.168.1.4", 9150, "LAN"}, {"203.0.113.5", 9150, "LAN"}}},
      {"offline", &offline, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole vectors, so order and kind count as much as the addresses.
    EXPECT_EQ(directCandidates(*c.candidates, c.ownIPv6), c.want);
  }
}

TEST(DialDirect, NothingToDialReturnsAtOnce) {
  relay::Candidates offline;
  offline.Online = false;
  offline.LAN = {"127.0.0.1"};
  offline.Port = 9150;
  relay::Candidates ipv6Only;
  ipv6Only.Online = true;
  ipv6Only.IP6 = {"::1"};
  ipv6Only.Port = closedPort();
  relay::Candidates refused;
  refused.Online = true;
  refused.LAN = {"127.0.0.1"};
  // The same address as the LAN entry, so what remains to dial is one address on two closed ports.
  refused.Reflexive = "127.0.0.1";
  refused.Port = closedPort();
  refused.Mapped = closedPort();

  directDialOptions noIPv6;
  // Replaces the look at the machine's own addresses, so the IPv6 case gives an empty list
  // wherever the test runs.
  noIPv6.ownGlobalIPv6 = [] { return false; };
  const struct {
    const char* name;
    const relay::Candidates* candidates;
  } cases[] = {{"missing", nullptr}, {"offline", &offline}, {"IPv6 without an own one", &ipv6Only},
               {"every candidate refuses", &refused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialDirect(c.candidates, "viewer-test", true, 10s, noIPv6), nullptr);
    // The limit passed to the dial is 10 s; staying under 5 s shows that refusals end the race
    // early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "no dial waits for its limit";
  }
}

TEST(DialDirect, FirstLinkWinsAndTheLosersAreClosedWithoutLeaks) {
  // Which of two answering hosts is slow decides the winner; both always answer.
  const struct {
    bool publicSlow;
    const char* winner;
  } cases[] = {{false, "public-IP"}, {true, "UPnP-port"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.winner);
    fakehost::Options slow;
    slow.script.upgradeDelay = 1s;  // far behind the other, even on a busy machine
    auto atPort = startHost(c.publicSlow ? slow : fakehost::Options{});
    auto atMapped = startHost(c.publicSlow ? fakehost::Options{} : slow);
    ASSERT_TRUE(atPort && atMapped);
    fakehost::FakeHost& winnerHost = c.publicSlow ? *atMapped : *atPort;
    fakehost::FakeHost& loserHost = c.publicSlow ? *atPort : *atMapped;

    relay::Candidates candidates;
    candidates.Online = true;
    candidates.Reflexive = "127.0.0.1";
    candidates.Port = atPort->port();
    candidates.Mapped = atMapped->port();
    candidates.LAN = {"127.0.0.1"};  // the public address again: not dialled twice
    // Tasks left over from earlier dials may still hold descriptors, so they must finish before
    // the baseline is taken. The hosts are already running and their listeners are part of it.
    ASSERT_TRUE(base::waitForBackgroundTasks(10s));
    const size_t before = openDescriptors();

    auto link = dialDirect(&candidates, "viewer-test", true, 5s);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->pathKind(), c.winner);
    ASSERT_TRUE(winnerHost.log().waitFor(isEvent("connected"), 10s));
    EXPECT_EQ(winnerHost.latestSession()->queryValue("device"), "viewer-test");

    // The slow host answers later; the race closes that link, so its exchange never starts.
    EXPECT_TRUE(loserHost.log().waitFor(isEvent("handshake failed"), 10s));
    // Counted only after the loser has logged its failure, as its connection completes about a
    // second late. Two means one for each host; a third would be the LAN entry.
    EXPECT_EQ(atPort->log().count(isEvent("connected")) + atMapped->log().count(isEvent("connected")), 2u)
        << "the LAN duplicate of the public address is not dialled";
    link->close();
    // Destroys the link so that nothing it owns is still open when the descriptors are compared.
    link.reset();
    ASSERT_TRUE(base::waitForBackgroundTasks(10s));
    // Polls instead of checking once, because the hosts run in this same process and may close
    // their ends of the connections a little later.
    EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }))
        << "descriptors before " << before << ", now " << openDescriptors();
  }
}

}  // namespace
}  // namespace viewerapp
