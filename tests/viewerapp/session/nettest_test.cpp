// The connection test: its rows and verdict as tables, and whole runs against fake hosts, a fake
// relay, a fake reflector and a punch peer on loopback.
#include <gmock/gmock.h>

#include <future>
#include <regex>
#include <thread>

#include "base/build_settings.h"
#include "fakehost/fake_host.h"
#include "fakerelay/fake_relay.h"
#include "nettest_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using base::net::Address;
using testing_support::Broker;

// [SECTION] Rows and verdict

TEST(ConnTestRows, NATRowWordingAndVerdictFollowTwoSeparateRules) {
  // ok and tail are pinned apart because the mark does not follow from the sentence. In this table
  // the row fails when neither side is cone, unknown or empty, while the wording has its own
  // cases: symmetric twice gives the BOTH text, an unknown or empty side gives the
  // partly-unavailable text, and the remaining pairs give the punchable text. So blocked with
  // symmetric fails and still carries the punchable sentence.
  struct Case {
    const char* mine;
    const char* host;
    bool ok;
    const char* tail;
  } cases[] = {
      {"symmetric", "symmetric", false, " — BOTH symmetric: hole-punch can't open; the relay is required (only IPv6 bypasses this)"},
      {"blocked", "symmetric", false, " — at least one side is punchable → hole-punch should work"},
      {"blocked", "blocked", false, " — at least one side is punchable → hole-punch should work"},
      {"unknown", "cone", true, " — detection partly unavailable (relay's 2nd reflector not deployed?)"},
      {"symmetric", "", true, " — detection partly unavailable (relay's 2nd reflector not deployed?)"},
      {"symmetric", "cone", true, " — at least one side is punchable → hole-punch should work"},
      {"cone", "blocked", true, " — at least one side is punchable → hole-punch should work"},
  };
  for (const Case& c : cases) {
    const diagLine row = natRow(c.mine, c.host);
    // An empty host kind is printed as "unknown", so the pair symmetric and "" must read "your
    // NAT: symmetric · host NAT: unknown" followed by the partly-unavailable tail.
    const std::string hostShown = *c.host != 0 ? c.host : "unknown";
    EXPECT_EQ(row, (diagLine{"NAT type", c.ok, "your NAT: " + std::string(c.mine) + " · host NAT: " + hostShown + c.tail}));
  }
  // The numeric kinds map to the words natRow takes. 0 is the undetected kind and has to come out
  // as "unknown", the word that selects the partly-unavailable wording.
  EXPECT_EQ(natWord(1), "cone");
  EXPECT_EQ(natWord(2), "symmetric");
  EXPECT_EQ(natWord(3), "blocked");
  EXPECT_EQ(natWord(0), "unknown");
}

TEST(ConnTestRows, RelayRowOfEachLookupAnswer) {
  // A full answer, so that the online row shows each of its facts. Addresses appear as counts and
  // not as text: two entries in IP6 give "IPv6 2" and one in LAN gives "LAN 1".
  relay::Candidates online;
  online.Online = true;
  online.Reflexive = "203.0.113.7";
  online.Port = 9150;
  online.Mapped = 40001;
  online.IP6 = {"2001:db8::1", "2001:db8::2"};
  online.LAN = {"192.168.1.5"};
  relay::Candidates notConnected;
  notConnected.Reason = "not-connected";
  relay::Candidates otherReason;
  otherReason.Reason = "bad-token";
  // The lookup is held as a Result so that a failed call and an answered one share the table.
  // Among the answers without Online, "not-connected" has a sentence of its own; an unfamiliar
  // reason such as "bad-token" and no reason at all share the sentence saying that the relay did
  // not explain.
  struct Case {
    base::Result<relay::Candidates> lookup;
    diagLine row;
    relayOutcome outcome;
  } cases[] = {
      {base::fail("relay: no relay endpoint configured"),
       {"Relay", false, "unreachable: relay: no relay endpoint configured"}, relayOutcome::Failed},
      {notConnected,
       {"Relay", true,
        "reachable, but host 1234567890 is not connected to it — check that the host is running and has network"},
       relayOutcome::Offline},
      {otherReason,
       {"Relay", true,
        "reachable, but host 1234567890 is not available through it. The relay did not say why (it is an older relay "
        "build; the host is most likely not running)"},
       relayOutcome::Offline},
      {relay::Candidates{},
       {"Relay", true,
        "reachable, but host 1234567890 is not available through it. The relay did not say why (it is an older relay "
        "build; the host is most likely not running)"},
       relayOutcome::Offline},
      {online, {"Relay", true, "online · host public IP 203.0.113.7 · port 9150 · UPnP-port 40001 · IPv6 2 · LAN 1"},
       relayOutcome::Online},
  };
  for (const Case& c : cases) {
    // The outcome is checked beside the row because the row's mark cannot replace it: an offline
    // host still gives a passing Relay row, as the relay itself was reached, and it is the outcome
    // that tells Offline from Online.
    const auto [row, outcome] = relayRow(c.lookup, "1234567890");
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(outcome, c.outcome) << row.Detail;
  }
}

TEST(ConnTestRows, VersionRowAndProbeOrder) {
  relay::Candidates c;
  // The match is on the version text: 3.0.34 against 3.0.35 fails the row, the same text on both
  // sides passes it.
  c.Version = "3.0.34";
  EXPECT_EQ(versionRow(c, "3.0.35"),
            (diagLine{"Version match", false,
                      "viewer v3.0.35 ↔ host v3.0.34 — MISMATCH! Rebuild & upload BOTH host and viewer to the SAME "
                      "version — a mismatched pair looks like a transport bug."}));
  c.Version = "3.0.35";
  EXPECT_EQ(versionRow(c, "3.0.35"), (diagLine{"Version match", true, "viewer v3.0.35 ↔ host v3.0.35 — matched"}));
  // A host that reports no version gives no row at all, neither a pass nor a failure, which is why
  // the result is an optional.
  c.Version = "";
  EXPECT_FALSE(versionRow(c, "3.0.35").has_value());

  // The same candidates now serve the probe order: public address, then IPv6, then the LAN
  // addresses in the order they were given. With Mapped still 0 there is no probe of a mapped
  // port, so one public, one IPv6 and two LAN addresses make four targets.
  c.Reflexive = "203.0.113.7";
  c.Port = 9150;
  c.IP6 = {"2001:db8::1"};
  c.LAN = {"192.168.1.5", "10.0.0.5"};
  const std::vector<probeTarget> noMapping{{"Direct · public IP", "203.0.113.7", 9150},
                                           {"Direct · IPv6", "2001:db8::1", 9150},
                                           {"Direct · LAN", "192.168.1.5", 9150},
                                           {"Direct · LAN", "10.0.0.5", 9150}};
  EXPECT_EQ(probeList(c), noMapping);
  // A nonzero mapped port adds a fifth target, placed ahead of the other four. It pairs the public
  // address with port 40001 in place of the host's own 9150.
  c.Mapped = 40001;
  const auto mapped = probeList(c);
  // An assertion that stops the test, since the next line reads element 0.
  ASSERT_EQ(mapped.size(), 5u);
  EXPECT_EQ(mapped[0], (probeTarget{"Direct · public IP (UPnP-mapped port)", "203.0.113.7", 40001}));
}

TEST(ConnTestRows, ProbeRowTexts) {
  // Three results of a health probe: an answer with a version, an answer whose info is present but
  // empty, and a failed status. The second still counts as reachable and merely loses the version
  // suffix; the third fails the row and shows the error's text after the address.
  healthProbe withVersion{.elapsedMs = 12, .info = healthInfo{.Version = "3.0.35"}};
  healthProbe notJSON{.elapsedMs = 3, .info = healthInfo{}};
  healthProbe notFound{.elapsedMs = 3, .status = base::fail("HTTP 404")};
  EXPECT_EQ(probeRow({"Direct · LAN", "10.0.0.5", 9150}, withVersion).Detail,
            "10.0.0.5:9150 — reachable in 12ms · host v3.0.35");
  EXPECT_EQ(probeRow({"Direct · IPv6", "2001:db8::1", 9150}, notJSON),
            (diagLine{"Direct · IPv6", true, "[2001:db8::1]:9150 — reachable in 3ms"}));
  EXPECT_EQ(probeRow({"Direct · LAN", "10.0.0.5", 9150}, notFound),
            (diagLine{"Direct · LAN", false, "10.0.0.5:9150 — HTTP 404"}));
  // A literal IPv6 address is put in brackets, zone included, so that its own colons cannot be
  // confused with the one before the port. A host name stays bare.
  EXPECT_EQ(hostPortText("fe80::1%eth0", 80), "[fe80::1%eth0]:80");
  EXPECT_EQ(hostPortText("host.lan", 9150), "host.lan:9150");
}

TEST(ConnTestRows, VerdictCountsEveryRowAndPicksTheFirstSentenceThatApplies) {
  // Three passing rows and one failing row give "3/4". The names are listed in row order within
  // the OK and FAILED groups, so Outbound UDP follows Relay although the failed IPv6 row stands
  // between them.
  const std::vector<diagLine> rows{{"Encryption key", true, ""}, {"Relay", true, ""}, {"IPv6", false, ""},
                                   {"Outbound UDP", true, ""}};
  const std::string counts = "3/4 checks passed. OK: Encryption key, Relay, Outbound UDP. FAILED: IPv6.\n\n";
  // The flags are tried in the order direct, p2p, ran, and the first that is set picks the
  // sentence. The first case sets all three and must give the direct sentence; the last sets none
  // and gives the unreachable one.
  struct Case {
    bool direct, p2p, ran;
    const char* sentence;
  } cases[] = {
      {true, true, true, "Direct P2P available — the session bypasses the relay (screen + files go peer-to-peer)."},
      {false, true, true,
       "P2P via UDP hole punching works — the session upgrades off the relay automatically after connecting (no "
       "port-forward needed)."},
      {false, false, true,
       "No P2P path opened — the session would stay on the RELAY. Needs a public IP / port-forward / UPnP / IPv6 on "
       "the host, or a reachable viewer port for reverse-dial."},
      {false, false, false, "Host not reachable by any path — check the ID, that the host is running, and the relay."},
  };
  for (const Case& c : cases) EXPECT_EQ(diagVerdictText(rows, c.direct, c.p2p, c.ran), counts + c.sentence);
  // The lengths cut the text where the checked part ends: "1/1 checks passed. OK:" is 22
  // characters, and the text in the next line is 31 with its two newlines. That second check also
  // shows that the OK group is left out when no row passed.
  EXPECT_EQ(diagVerdictText({{"A", true, ""}}, false, false, false).substr(0, 22), "1/1 checks passed. OK:");
  EXPECT_EQ(diagVerdictText({{"A", false, ""}}, false, false, false).substr(0, 31), "0/1 checks passed. FAILED: A.\n\n");
}

TEST(ConnTestRows, PunchRepliesAreReadAsTheWaitNeedsThem) {
  // Answer carries endpoints, End is a refusal, and Skip is a message the wait passes over. Keys
  // are matched whatever their case, and a single "EP" becomes a list of one. An answer without
  // endpoints is still an Answer, but one whose "eps" is not a list is skipped, and so is a binary
  // frame even though its JSON would read as an answer.
  struct Case {
    int opcode;
    const char* text;
    punchWait::Kind kind;
    std::vector<std::string> endpoints;
  } cases[] = {
      {ws::kText, R"({"type":"punch-ans","eps":["203.0.113.5:4000","[2001:db8::1]:5000"]})", punchWait::Kind::Answer,
       {"203.0.113.5:4000", "[2001:db8::1]:5000"}},
      {ws::kText, R"({"Type":"punch-ans","EP":"203.0.113.5:4000"})", punchWait::Kind::Answer, {"203.0.113.5:4000"}},
      {ws::kText, R"({"type":"punch-ans"})", punchWait::Kind::Answer, {}},
      {ws::kText, R"({"type":"host-offline"})", punchWait::Kind::End, {}},
      {ws::kText, R"({"type":"error","message":"no"})", punchWait::Kind::End, {}},
      {ws::kText, R"({"type":"ready"})", punchWait::Kind::Skip, {}},
      {ws::kText, R"({"type":"punch-ans","eps":"x"})", punchWait::Kind::Skip, {}},
      {ws::kText, "not json", punchWait::Kind::Skip, {}},
      {ws::kBinary, R"({"type":"punch-ans","eps":["1.2.3.4:5"]})", punchWait::Kind::Skip, {}},
  };
  for (const Case& c : cases) {
    ws::Message message;
    message.opcode = c.opcode;
    // The payload takes the bytes up to the terminating zero and leaves the zero out, so the JSON
    // reader sees exactly the text in the table.
    message.payload.assign(c.text, c.text + std::strlen(c.text));
    const punchWait wait = readPunchReply(message);
    EXPECT_EQ(wait.kind, c.kind) << c.text;
    // Endpoints are compared as text, which covers address, port, order and the brackets round an
    // IPv6 address in one comparison.
    std::vector<std::string> got;
    for (const Address& a : wait.endpoints) got.push_back(a.toString());
    EXPECT_EQ(got, c.endpoints) << c.text;
  }
}

// [SECTION] Runs

class ConnTest : public testing_support::SessionTest {
 protected:
  // Both reflectors are started for each test, one answering and one silent, so that a case can
  // switch between them by replacing a single service. A failed start is reported here and leaves
  // its pointer null. The broker starts in Answer mode; tests that need another mode call
  // useBroker.
  ConnTest() {
    auto reflector = fakereflector::FakeReflector::start({});
    EXPECT_TRUE(reflector) << reflector.error().text();
    if (reflector) reflector_ = std::move(*reflector);
    auto silent = fakereflector::FakeReflector::start({.mode = fakereflector::ReflectorMode::Silent});
    EXPECT_TRUE(silent) << silent.error().text();
    if (silent) silentReflector_ = std::move(*silent);
    useBroker(Broker::Answer);
  }

  // A fresh relay and host for the punch requests of the runs from here on; the last one's
  // punches end first.
  void useBroker(Broker mode) {
    // The reset has to come first: with the assignment alone, the new relay and host would be
    // built while the old ones were still running, and the old punches could overlap the new.
    broker_.reset();
    broker_ = std::make_unique<testing_support::PunchBroker>(mode);
  }

  // The services of a run, all pointing at the fixture. The lambdas read lookupAnswer_,
  // lookupGate_, broker_ and reflector_ when they are called, so a test may change these after
  // building the services. By default this machine has no global IPv6, no LAN address and no port
  // mapping, which leaves the endpoint learned from the reflector as the one candidate a punch can
  // offer.
  connTestServices world() {
    connTestServices w;
    w.lookup = [this](const std::string& id) -> base::Result<relay::Candidates> {
      // The gate runs before the answer is read, so a test can hold a run inside its lookup step.
      // An empty gate is passed over.
      if (lookupGate_) lookupGate_();
      if (!lookupAnswer_) return base::fail(lookupAnswer_.error());
      return *lookupAnswer_;
    };
    w.dialRelay = [this] { return broker_->client().Dial(); };
    w.token = [this](const std::string& id, relay::TokenRole role) { return broker_->client().Token(id, role); };
    // A null reflector becomes an empty Address, the same value the tests use for "no reflector
    // could be derived".
    w.reflector = [this] { return reflector_ ? reflector_->address() : Address(); };
    w.globalIPv6s = [] { return std::vector<std::string>{}; };
    w.lanV4 = [] { return std::vector<std::string>{}; };
    w.myNATKind = [] { return std::string("cone"); };
    // Mapping a port fails at once, so no check can pass by way of a router, and none waits for
    // one.
    w.mapUDP = [](uint16_t, int, std::optional<base::Duration>) -> base::Result<Address> {
      return base::fail("no router in this test");
    };
    w.limits = testing_support::shortLimits();
    return w;
  }
  // The services are taken by value and moved on, so a caller can pass the same w again or hand
  // over a fresh world().
  std::shared_ptr<App> appFor(std::string host, int port, connTestServices w) {
    AppServices s = services();
    s.connTest = std::move(w);
    return makeApp(std::move(host), port, std::move(s));
  }
  // Starts a fake host with the chosen health answer. It returns null after reporting a failed
  // start, so callers assert on the pointer before asking for its port. The default version is the
  // one the tests expect of the viewer, so a mismatch has to be set on purpose.
  std::unique_ptr<fakehost::FakeHost> host(fakehost::HealthAnswer health = fakehost::HealthAnswer::Normal,
                                           std::string version = "3.0.35") {
    fakehost::Options options;
    options.health = health;
    options.identity.version = std::move(version);
    auto started = fakehost::FakeHost::start(options);
    EXPECT_TRUE(started) << started.error().text();
    return started ? std::move(*started) : nullptr;
  }
  // Reduces the rows to label and mark, so one comparison pins which rows there are, their order
  // and their results. The details, which hold ports and times, are checked apart from this.
  static std::vector<std::string> labels(const AppSnapshot& s) {
    std::vector<std::string> out;
    for (const diagLine& row : s.diag) out.push_back(row.Label + (row.OK ? " ✓" : " ✗"));
    return out;
  }
  // The pointer leads into the snapshot passed in, so it holds only while that snapshot lives and
  // is not reassigned. It is null when no row has the label; where a label repeats, as "Direct ·
  // LAN" can, the first row is returned.
  static const diagLine* row(const AppSnapshot& s, std::string_view label) {
    for (const diagLine& r : s.diag)
      if (r.Label == label) return &r;
    return nullptr;
  }
  // An online answer whose public and LAN addresses are both loopback, so the direct probes all
  // land on whatever listens at port. Leaving mapped at 0 drops the mapped-port probe, and an
  // empty version drops the version row.
  static relay::Candidates onlineAt(int port, int mapped = 0, std::string version = "") {
    relay::Candidates c;
    c.Online = true;
    c.Reflexive = "127.0.0.1";
    c.Port = port;
    c.Mapped = mapped;
    c.LAN = {"127.0.0.1"};
    c.Nat = "cone";
    c.Version = std::move(version);
    return c;
  }

  std::unique_ptr<fakereflector::FakeReflector> reflector_, silentReflector_;
  std::unique_ptr<testing_support::PunchBroker> broker_;
  // Starts as a failure, so a test that sets no answer gets a run that ends at a failed Relay row.
  // The one-run-at-a-time test relies on this.
  base::Result<relay::Candidates> lookupAnswer_ = base::fail("relay: no relay endpoint configured");
  std::function<void()> lookupGate_;
};

// A target given as an address needs no relay: the run is the key row and one health probe. A host
// that answers with something other than JSON still counts as reachable, while an HTTP 404 fails
// the probe and with it the whole verdict.
TEST_F(ConnTest, AddressTargetGivesTheKeyRowAndOneProbe) {
  struct Case {
    fakehost::HealthAnswer health;
    bool ok;
    const char* detail;  // a regular expression; {port} is the fake host's port
    const char* verdict;
  } cases[] = {
      {fakehost::HealthAnswer::Normal, true, "127\\.0\\.0\\.1:{port} — reachable in \\d+ms · host v3\\.0\\.35",
       "Direct P2P available — "},
      {fakehost::HealthAnswer::NotJSON, true, "127\\.0\\.0\\.1:{port} — reachable in \\d+ms", "Direct P2P available — "},
      {fakehost::HealthAnswer::NotFound, false, "127\\.0\\.0\\.1:{port} — HTTP 404", "Host not reachable by any path — "},
  };
  for (const Case& c : cases) {
    auto fake = host(c.health);
    ASSERT_TRUE(fake);
    const std::string port = std::to_string(fake->port());
    auto app = appFor("127.0.0.1", fake->port(), world());
    app->runConnectivityTest();
    const AppSnapshot s = app->snapshot();
    ASSERT_EQ(labels(s), (std::vector<std::string>{"Encryption key ✓", c.ok ? "Direct · LAN/host ✓" : "Direct · LAN/host ✗"}));
    EXPECT_EQ(s.diag[0].Detail, app->keyOriginFor("127.0.0.1:" + port));
    // The port is put into the pattern before the regex is built, because unescaped braces would
    // otherwise be read as a repeat count.
    const std::string pattern = std::regex_replace(c.detail, std::regex("\\{port\\}"), port);
    // regex_match must cover the whole detail, so the NotJSON pattern, which stops at "ms", also
    // proves that no version was appended. The elapsed time varies and is matched as digits.
    EXPECT_TRUE(std::regex_match(s.diag[1].Detail, std::regex(pattern))) << s.diag[1].Detail;
    EXPECT_NE(s.diagVerdict.find(c.verdict), std::string::npos) << s.diagVerdict;
    EXPECT_FALSE(s.diagRunning);
    EXPECT_EQ(s.diagCurrent, "");
  }
}

TEST_F(ConnTest, HangingHealthEndpointFailsAtTheLimit) {
  auto fake = host(fakehost::HealthAnswer::Hang);
  ASSERT_TRUE(fake);
  connTestServices w = world();
  // Taken from a default-made connTestLimits and not from the shortened set, so the test follows
  // the limit the program itself runs with.
  const base::Duration limit = connTestLimits{}.healthProbe;  // the program's own 3 s
  w.limits.healthProbe = limit;
  auto app = appFor("127.0.0.1", fake->port(), w);
  const auto started = std::chrono::steady_clock::now();
  app->runConnectivityTest();
  const auto took = std::chrono::steady_clock::now() - started;
  const AppSnapshot s = app->snapshot();
  ASSERT_EQ(s.diag.size(), 2u);
  EXPECT_FALSE(s.diag[1].OK);
  EXPECT_THAT(s.diag[1].Detail, ::testing::StartsWith("127.0.0.1:" + std::to_string(fake->port()) + " — "));
  // The lower bound shows that the probe really waited for the hanging host and did not fail for
  // another reason. The upper one leaves 20 s for a loaded machine, so with a limit of 3 s the run
  // must take at least 3 s and less than 23 s.
  EXPECT_GE(took, limit);
  EXPECT_LT(took, limit + 20s) << "the probe gave up near its limit";
}

TEST_F(ConnTest, FailedLookupEndsWithTheRelayRowAndNoLocalChecks) {
  // With no endpoints configured the lookup fails by itself, without a relay or a network. The
  // client is declared before the app whose lookup refers to it, so it outlives that app.
  relay::Client noEndpoints({.builtinEndpoints = {}, .signingKey = "k"});
  connTestServices w = world();
  w.lookup = [&](const std::string& id) { return noEndpoints.Lookup(id); };
  auto app = appFor("123 456 7890", 9150, w);
  app->runConnectivityTest();
  const AppSnapshot s = app->snapshot();
  // A failed lookup ends the run at the Relay row. The UDP, NAT and IPv6 rows, which an offline
  // host would still get, must be absent.
  ASSERT_EQ(labels(s), (std::vector<std::string>{"Encryption key ✓", "Relay ✗"}));
  EXPECT_THAT(s.diag[1].Detail, ::testing::StartsWith("unreachable: "));
  EXPECT_THAT(s.diagVerdict, ::testing::HasSubstr("\n\nHost not reachable by any path — "));
}

// A relay that does not hold the host: the relay row passes with its reason, then this machine's
// own network is checked; the verdict counts those rows too.
TEST_F(ConnTest, HostNotOnlineRunsTheLocalChecks) {
  fakerelay::FakeRelay relayService;
  auto endpoint = relayService.listen();
  ASSERT_TRUE(endpoint) << endpoint.error().text();
  // Both clients reach the same relay, which has no host attached, and differ only in their
  // signing key. With the right key the relay gives its "not-connected" reason; with the wrong one
  // the row falls back to the text for an answer without a known reason.
  relay::Client good({.builtinEndpoints = {(*endpoint)->url()}, .signingKey = base::build::kRelaySigningKey});
  relay::Client wrongKey({.builtinEndpoints = {(*endpoint)->url()}, .signingKey = "not the relay's key"});
  struct Case {
    relay::Client* client;
    const char* relayDetail;
  } cases[] = {
      {&good, "reachable, but host 1234567890 is not connected to it — check that the host is running and has network"},
      {&wrongKey,
       "reachable, but host 1234567890 is not available through it. The relay did not say why (it is an older relay "
       "build; the host is most likely not running)"},
  };
  for (const Case& c : cases) {
    connTestServices w = world();
    w.lookup = [&](const std::string& id) { return c.client->Lookup(id); };
    auto app = appFor("1234567890", 9150, w);
    app->runConnectivityTest();
    const AppSnapshot s = app->snapshot();
    // The marks follow from world(): the reflector answers, the NAT kind is fixed to cone, and the
    // empty list of global IPv6 addresses fails the last row. That gives the 4/5 in the verdict
    // below. No path to the host was tried, so the verdict is the unreachable sentence.
    ASSERT_EQ(labels(s), (std::vector<std::string>{"Encryption key ✓", "Relay ✓", "Outbound UDP ✓", "NAT type ✓", "IPv6 ✗"}));
    EXPECT_EQ(s.diag[1].Detail, c.relayDetail);
    EXPECT_THAT(s.diag[2].Detail, ::testing::StartsWith("reflector answered — this machine's public endpoint is 127."));
    EXPECT_EQ(s.diag[3].Detail, "this machine is behind a cone NAT");
    EXPECT_EQ(s.diag[4].Detail, "this machine has NO global IPv6 — the cleanest NAT-free path is unavailable");
    EXPECT_EQ(s.diagVerdict,
              "4/5 checks passed. OK: Encryption key, Relay, Outbound UDP, NAT type. FAILED: IPv6.\n\nHost not "
              "reachable by any path — check the ID, that the host is running, and the relay.");
  }

  // No reflector: no NAT row; a reflector that never answers: the same.
  for (const bool derivable : {false, true}) {
    connTestServices w = world();
    w.lookup = [&](const std::string& id) { return good.Lookup(id); };
    // Two ways for outbound UDP to fail, told apart by the detail: an empty address fails before
    // anything is sent, while the silent reflector fails once the wait is over.
    w.reflector = [&, derivable] { return derivable ? silentReflector_->address() : Address(); };
    // The silent case uses up its whole limit, so the limit is cut to keep the test short.
    w.limits.localReflector = 300ms;
    auto app = appFor("1234567890", 9150, w);
    app->runConnectivityTest();
    const AppSnapshot s = app->snapshot();
    // The NAT row is missing although myNATKind would still answer "cone": without a reflector
    // reply that row is not made.
    ASSERT_EQ(labels(s), (std::vector<std::string>{"Encryption key ✓", "Relay ✓", "Outbound UDP ✗", "IPv6 ✗"}));
    EXPECT_THAT(s.diag[2].Detail, derivable ? ::testing::StartsWith("the reflector did not answer — this network blocks "
                                                                    "outbound UDP, so every P2P path is closed and "
                                                                    "sessions must use the relay: ")
                                            : ::testing::StartsWith("no reflector address could be derived"));
  }
}

// An online host: the relay's facts, the version, every direct probe in order, IPv6, the NAT kinds
// and the three punch runs; the birthday punch only when all of those failed.
TEST_F(ConnTest, OnlineHostRunsEveryCheckInOrder) {
  auto fake = host();
  ASSERT_TRUE(fake);
  const int port = fake->port();

  // A mismatched version, a mapped port, a relay that says the host is gone when asked to punch.
  lookupAnswer_ = onlineAt(port, port, "3.0.34");
  // With the relay reporting the host as gone, the forward and reverse checks both fail, which is
  // the condition for the birthday punch to run as the last row.
  useBroker(Broker::HostOffline);
  connTestServices w = world();
  w.lanV4 = [] { return std::vector<std::string>{"127.0.0.1"}; };
  auto app = appFor("1234567890", 9150, w);
  app->runConnectivityTest();
  AppSnapshot s = app->snapshot();
  // Working direct probes do not stop the punch checks: all three still run and fail here, and the
  // verdict is nevertheless the direct one. The mapped port equals the host's port, so the mapped
  // probe reaches the same fake host.
  EXPECT_EQ(labels(s), (std::vector<std::string>{
                           "Encryption key ✓", "Relay ✓", "Version match ✗", "Direct · public IP (UPnP-mapped port) ✓",
                           "Direct · public IP ✓", "Direct · LAN ✓", "IPv6 ✗", "NAT type ✓", "P2P · hole-punch ✗",
                           "Reverse-P2P · dial-back ✗", "P2P · birthday-punch ✗"}));
  EXPECT_EQ(row(s, "Relay")->Detail, base::format("online · host public IP 127.0.0.1 · port %d · UPnP-port %d · IPv6 0 · LAN 1", port, port));
  EXPECT_THAT(row(s, "Version match")->Detail,
              ::testing::StartsWith("viewer v3.0.35 ↔ host v3.0.34 — MISMATCH! Rebuild & upload BOTH"));
  EXPECT_EQ(row(s, "NAT type")->Detail,
            "your NAT: cone · host NAT: cone — at least one side is punchable → hole-punch should work");
  EXPECT_EQ(row(s, "P2P · hole-punch")->Detail,
            "host did not answer the punch (offline, or its build predates hole punching)");
  // The text names the reflexive port alone, although this world also has a LAN address to offer.
  EXPECT_EQ(row(s, "Reverse-P2P · dial-back")->Detail,
            "the host never dialed back (via reflexive port (public IP / full-cone only)) — our port is not reachable "
            "from the host");
  EXPECT_EQ(row(s, "P2P · birthday-punch")->Detail, "host did not answer the wide punch (old build?)");
  EXPECT_THAT(s.diagVerdict, ::testing::EndsWith("\n\nDirect P2P available — the session bypasses the relay (screen + "
                                                 "files go peer-to-peer)."));

  // The test's relay messages: "test" set, no account, the roles and variants of each check.
  std::vector<std::string> roles;
  // The requests are read before useBroker below replaces the relay, because its record of them
  // goes with it.
  for (const std::string& text : broker_->requests()) {
    const auto json = base::parseJson(text);
    ASSERT_TRUE(json && json->is_object()) << text;
    EXPECT_EQ(json->value("test", false), true) << text;
    EXPECT_FALSE(json->contains("account")) << text;
    EXPECT_EQ(json->value("target", ""), "1234567890") << text;
    EXPECT_EQ(json->value("control", false), true) << text;
    EXPECT_EQ(json->value("device", ""), "viewer-test") << text;
    roles.push_back(json->value("role", "") + (json->value("wide", false) ? "+wide" : "") +
                    (json->value("v6", false) ? "+v6" : ""));
  }
  // One request per punch check, in the order of the rows: forward, reverse, then the wide one.
  // None is marked v6, since this machine has no global IPv6 address here.
  EXPECT_EQ(roles, (std::vector<std::string>{"punch", "rdial", "punch+wide"}));

  // No version, no mapped port, no direct answer; the forward punch opens: no birthday row.
  fake.reset();
  // The port is the one the host has just left, so the direct probes have nothing to reach. The
  // new answer also drops the version and the mapped port, and their rows with them.
  lookupAnswer_ = onlineAt(port);
  useBroker(Broker::Answer);
  app = appFor("1234567890", 9150, world());
  app->runConnectivityTest();
  s = app->snapshot();
  const auto all = labels(s);
  // Only the first four rows are compared as a list; the later ones that matter are looked up by
  // label.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
            (std::vector<std::string>{"Encryption key ✓", "Relay ✓", "Direct · public IP ✗", "Direct · LAN ✗"}));
  EXPECT_EQ(row(s, "Version match"), nullptr);
  EXPECT_EQ(row(s, "P2P · birthday-punch"), nullptr);
  ASSERT_NE(row(s, "P2P · hole-punch"), nullptr);
  EXPECT_TRUE(row(s, "P2P · hole-punch")->OK) << row(s, "P2P · hole-punch")->Detail;
  EXPECT_THAT(s.diagVerdict, ::testing::EndsWith("\n\nP2P via UDP hole punching works — the session upgrades off the "
                                                 "relay automatically after connecting (no port-forward needed)."));
}

TEST_F(ConnTest, PunchChecksPassAndFailWithTheirTexts) {
  // Each case calls one path check directly, outside a whole run. mode picks how the relay and
  // host behave, and world changes single services; left empty, it keeps the fixture's defaults.
  struct Case {
    const char* what;
    Broker mode;
    std::function<std::pair<bool, std::string>(App&)> check;
    std::function<void(connTestServices&)> world;
    bool ok;
    const char* detail;  // a regular expression
  } cases[] = {
      {"forward opens", Broker::Answer, [](App& a) { return a.testPunchPath("1234567890"); }, {}, true,
       "direct UDP path via internet hole-punch · advertised 1 candidate\\(s\\), host offered 1"},
      {"forward: host silent", Broker::AnswerSilent, [](App& a) { return a.testPunchPath("1234567890"); }, {}, false,
       "no direct UDP path to host \\(1 candidate\\(s\\) tried\\) — likely a symmetric NAT on one side \\(.+\\)"},
      {"forward: host offline", Broker::HostOffline, [](App& a) { return a.testPunchPath("1234567890"); }, {}, false,
       "host did not answer the punch \\(offline, or its build predates hole punching\\)"},
      {"forward: no reflector", Broker::Answer, [](App& a) { return a.testPunchPath("1234567890"); },
       [](connTestServices& w) { w.reflector = [] { return Address(); }; }, false,
       "cannot resolve the relay's UDP reflector address"},
      {"forward: reflector silent", Broker::Answer, [](App& a) { return a.testPunchPath("1234567890"); },
       [this](connTestServices& w) { w.reflector = [this] { return silentReflector_->address(); }; }, false,
       "reflector did not answer — outbound UDP may be blocked: .+"},
      {"forward: relay down", Broker::Answer, [](App& a) { return a.testPunchPath("1234567890"); },
       [](connTestServices& w) { w.dialRelay = []() -> base::Result<relay::Dialled> { return base::fail("relay: down"); }; },
       false, "relay unreachable: relay: down"},
      {"reverse opens", Broker::DialBack, [](App& a) { return a.testReversePath("1234567890"); }, {}, true,
       "the host dialed back and a direct UDP path opened \\(via reflexive port \\(public IP / full-cone only\\)\\)"},
      {"reverse: LAN candidates only", Broker::Ignore, [](App& a) { return a.testReversePath("1234567890"); },
       [this](connTestServices& w) {
         // With no reflector reply the LAN address is the one candidate left. It is enough to ask
         // the host to dial back, but it is not named in the text, hence the empty "(via )". The
         // next case takes the LAN address away too and fails before the host is asked.
         w.reflector = [this] { return silentReflector_->address(); };
         w.lanV4 = [] { return std::vector<std::string>{"127.0.0.1"}; };
       },
       false, "the host never dialed back \\(via \\) — our port is not reachable from the host"},
      {"reverse: nothing to offer", Broker::Ignore, [](App& a) { return a.testReversePath("1234567890"); },
       [this](connTestServices& w) { w.reflector = [this] { return silentReflector_->address(); }; }, false,
       "could not open a reachable UDP port \\(no UPnP on the router and no reflexive reply\\)"},
      {"birthday: host offline", Broker::HostOffline, [](App& a) { return a.testBirthdayPath("1234567890"); }, {},
       false, "host did not answer the wide punch \\(old build\\?\\)"},
      {"birthday: no reflexive replies", Broker::Answer, [](App& a) { return a.testBirthdayPath("1234567890"); },
       [this](connTestServices& w) {
         // No socket learns its public port from the silent reflector, so the check has nothing to
         // offer. The wait for those replies is cut to 20 ms because it runs out in full.
         w.reflector = [this] { return silentReflector_->address(); };
         w.limits.birthdayReflector = 20ms;
       },
       false, "no reflexive replies — outbound UDP blocked"},
      {"IPv6: none here", Broker::Answer, [](App& a) { return a.testIPv6PunchPath("1234567890"); }, {}, false,
       "this machine has no global IPv6"},
      {"IPv6: host has none", Broker::HostOffline, [](App& a) { return a.testIPv6PunchPath("1234567890"); },
       [](connTestServices& w) { w.globalIPv6s = [] { return std::vector<std::string>{"::1"}; }; }, false,
       "host advertised no IPv6 \\(its network has none, or an older build\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted without a relay or host: once both are gone, whatever is still open is the test's.
    broker_.reset();
    // The baseline is taken with the broker gone but the fixture's two reflectors open, so these
    // count on both sides of the comparison below.
    const size_t before = testing_support::openDescriptors();
    useBroker(c.mode);
    connTestServices w = world();
    if (c.world) c.world(w);
    auto app = appFor("1234567890", 9150, w);
    const auto [ok, detail] = c.check(*app);
    EXPECT_EQ(ok, c.ok) << detail;
    EXPECT_TRUE(std::regex_match(detail, std::regex(c.detail))) << detail;
    broker_.reset();
    // Polled, because descriptors may be released shortly after the check returns. The app is
    // still alive here, so a socket it kept would be counted. At most the baseline is asked for,
    // not equality, since something opened earlier may have closed meanwhile.
    EXPECT_TRUE(testing_support::eventually([&] { return testing_support::openDescriptors() <= before; }))
        << "a socket or relay connection stayed open: " << testing_support::openDescriptors() << " > " << before;
  }
}

// This machine's NAT kind in the test is the one the session's upgrade detects: the same
// reflector, the same answer, whatever the reflector does.
TEST_F(ConnTest, OwnNATKindIsTheUpgradesDetection) {
  // The three ways the reflector can behave and the kind both detections must give: one mapping
  // for all destinations is cone, a mapping per destination is symmetric, and no reply is blocked.
  const struct {
    fakereflector::ReflectorMode mode;
    const char* kind;
  } cases[] = {
      {fakereflector::ReflectorMode::SameMapping, "cone"},
      {fakereflector::ReflectorMode::MappingPerDestination, "symmetric"},
      {fakereflector::ReflectorMode::Silent, "blocked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fakereflector::ReflectorOptions reflecting;
    reflecting.mode = c.mode;
    auto reflector = fakereflector::FakeReflector::start(reflecting);
    ASSERT_TRUE(reflector) << reflector.error().text();
    RelayClientOptions dialing;
    dialing.p2p.reflector = [at = (*reflector)->address()] { return at; };
    // Bounds the silent case, where the detection has to wait out its limit before it can say
    // "blocked".
    dialing.natDetectLimit = 1s;
    dialing.relay.relay = &broker_->client();  // the host's kind, asked by the upgrade, comes from the fake relay
    connTestServices w = world();
    w.myNATKind = nullptr;  // the session's own
    AppServices s = services();
    s.relay = std::make_shared<RelayClientDialing>(dialing);
    s.connTest = std::move(w);
    auto app = makeApp("1234567890", 9150, std::move(s));
    // The connection test's own detector is called first and then the one the upgrade uses, whose
    // second value is this machine's kind. Both must give the same word, or the NAT row would
    // describe a different network from the one the upgrade acts on.
    EXPECT_EQ(app->connTestWorld().myNATKind(), c.kind);
    EXPECT_EQ(app->natTypes("1234567890", {}).second, c.kind);
  }
}

TEST_F(ConnTest, OneRunAtATimeLoggedAndClearedByAnotherTarget) {
  std::promise<void> release;
  // A shared future lets the gate be passed more than once: after the release every later wait
  // returns at once.
  std::shared_future<void> released = release.get_future().share();
  // Set on the run's thread and read on the test's, so it has to be atomic.
  std::atomic<bool> inLookup{false};
  lookupGate_ = [&] {
    inLookup = true;
    released.wait();
  };
  auto app = appFor("1234567890", 9150, world());
  // The run blocks its caller until it ends, so it gets a thread of its own while this one looks
  // at the session in the middle of it.
  std::thread first([&] { app->runConnectivityTest(); });
  // Waiting for the flag makes sure the run stands inside its lookup; a snapshot taken earlier
  // might show it before it began.
  ASSERT_TRUE(testing_support::eventually([&] { return inLookup.load(); }));
  AppSnapshot s = app->snapshot();
  EXPECT_TRUE(s.diagRunning);
  EXPECT_EQ(s.diagCurrent, "Relay (lookup)");
  app->runConnectivityTest();  // returns at once: nothing is added or cleared
  // Had the second call started a run, it would have stopped at the gate, which this same thread
  // opens only afterwards. That it returned, with the single row unchanged, shows that it was
  // turned away.
  EXPECT_EQ(labels(app->snapshot()), (std::vector<std::string>{"Encryption key ✓"}));
  release.set_value();
  // Joined before the final snapshot, so the rows, the verdict and the cleared running state are
  // those of a finished run.
  first.join();
  s = app->snapshot();
  EXPECT_FALSE(s.diagRunning);
  EXPECT_EQ(s.diagCurrent, "");
  ASSERT_EQ(labels(s), (std::vector<std::string>{"Encryption key ✓", "Relay ✗"}));

  const auto log = app->logSnapshot();
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(has("test: [OK] Encryption key — " + s.diag[0].Detail));
  EXPECT_TRUE(has("test: [FAIL] Relay — " + s.diag[1].Detail));
  EXPECT_TRUE(has("test: probing Relay (lookup) …"));
  // The verdict has a blank line between its counts and its sentence. The log is searched for a
  // line that starts with the counts, whatever follows them there.
  const std::string verdictStart = "test: verdict — " + s.diagVerdict.substr(0, s.diagVerdict.find('\n'));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(verdictStart); }))
      << verdictStart;

  app->applyTargetText("10.0.0.9", TargetPrefs::Keep);
  // The new target is applied first and the session state rebound to it after that. The results
  // belonged to the old target, so rows, verdict and current step must all be empty again.
  app->rebindSessionState();
  s = app->snapshot();
  EXPECT_TRUE(s.diag.empty());
  EXPECT_EQ(s.diagVerdict, "");
  EXPECT_FALSE(s.diagRunning);
  EXPECT_EQ(s.diagCurrent, "");
}

}  // namespace
}  // namespace viewerapp
