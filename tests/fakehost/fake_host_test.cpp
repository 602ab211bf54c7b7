// The fake host's own behaviour, driven by the viewer's session link: what it serves, how its
// scripts answer and end sessions, and its restart on the same port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/net/tcp.h"
#include "base/queue.h"
#include "fakehost/fake_host.h"
#include "fakehost/host_messages.h"
#include "fakehost/http_request.h"
#include "link_viewer.h"
#include "support/link_dial.h"
#include "viewerapp/session/link_handshake.h"

using namespace std::chrono_literals;

namespace fakehost {
namespace {

constexpr auto kWait = 10s;

// Returns status line, headers and body as one string. A failed dial comes back as text too, so
// the caller's prefix check fails and prints the cause.
std::string httpGet(uint16_t port, const std::string& path) {
  auto conn = base::net::TcpConn::dial("127.0.0.1:" + std::to_string(port), 5s);
  if (!conn) return "dial: " + conn.error().text();
  (void)(*conn)->writeAll("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  (*conn)->setReadDeadline(base::net::deadlineAfter(kWait));
  std::string answer;
  uint8_t buffer[4096];
  // Stops at the first failed read or after 64 reads, which is at most 64 × 4096 = 262,144 bytes.
  // The deadline is set once and covers the whole answer, not each read.
  for (int i = 0; i < 64; ++i) {
    auto n = (*conn)->read(buffer);
    if (!n) break;
    answer.append(reinterpret_cast<const char*>(buffer), *n);
  }
  return answer;
}

wire::Msg message(std::string kind, std::string text = {}) {
  wire::Msg msg;
  msg.Kind = std::move(kind);
  msg.Text = std::move(text);
  return msg;
}

using Viewer = fakehost_testing::LinkViewer;

TEST(FakeHost, AnswersHealthAndUnknownPaths) {
  Options options;
  options.identity.id = "5550001234";
  options.identity.lan = {"192.168.1.20"};
  auto host = FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();

  const std::string health = httpGet((*host)->port(), "/healthz");
  ASSERT_TRUE(health.starts_with("HTTP/1.1 200 OK\r\n")) << health;
  // The body starts four characters after the beginning of the blank line's "\r\n\r\n".
  auto json = base::parseJson(health.substr(health.find("\r\n\r\n") + 4));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["ok"], true);
  EXPECT_EQ((*json)["id"], "5550001234");
  EXPECT_EQ((*json)["version"], "3.0.35");
  EXPECT_EQ((*json)["port"], (*host)->port());
  EXPECT_EQ((*json)["lan"][0], "192.168.1.20");

  EXPECT_TRUE(httpGet((*host)->port(), "/panel").starts_with("HTTP/1.1 404 ")) << "unknown path";
  // A known path asked for without a WebSocket upgrade is a bad request, as opposed to the 404 for
  // a path the host does not serve.
  EXPECT_TRUE(httpGet((*host)->port(), "/stream").starts_with("HTTP/1.1 400 ")) << "no upgrade";
}

TEST(FakeHost, RecordsTheStreamQueryAndCanRefuseWithItsOwnWords) {
  auto host = FakeHost::start({});
  ASSERT_TRUE(host) << host.error().text();
  auto link = testsupport::dialFakeHost(**host, {}, "viewer 7/ü", false);
  ASSERT_TRUE(link) << link.error().text();
  // Waits for the entry instead of reading the log at once, since the dial may return before the
  // host has written it.
  auto connected = (*host)->log().waitFor(isEvent("connected"), kWait);
  ASSERT_TRUE(connected);
  // The raw target keeps the encoded form: the blank becomes "+", "/" becomes %2F and "ü" its two
  // UTF-8 bytes %C3%BC. The session's parsed query below must give back the original name.
  EXPECT_EQ(connected->detail, "/stream?device=viewer+7%2F%C3%BC&e2e=1&role=view");
  auto session = (*host)->latestSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->query(), (Query{{"device", "viewer 7/ü"}, {"e2e", "1"}, {"role", "view"}}));
  (*link)->close();

  Script refusing;
  refusing.refuse = "this host accepts no viewers now";
  (*host)->setScript(refusing);
  // Dials with the plain WebSocket dialer because it hands out the HTTP answer of a refused
  // upgrade, whose status and body are checked here.
  ws::Dialer dialer;
  dialer.HandshakeTimeout = kWait;
  std::optional<ws::HttpResponse> answer;
  auto refused = dialer.Dial((*host)->url(testsupport::streamPath("v", true)), {}, &answer);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->statusCode, 403);
  EXPECT_EQ(answer->body, "this host accepts no viewers now");
}

// Each case starts its own host with one consent script and compares the states the viewer
// receives, in order, with the expected list. The host's log is then used for what that list does
// not show: the resume token and the total number of consent messages.
TEST(FakeHost, ScriptedConsent) {
  struct Case {
    const char* name;
    Consent consent;
    std::vector<wire::Msg> viewerSends;  // after "viewerinfo"
    std::vector<std::string> want;
  };
  Consent pin;
  pin.pin = "4321";
  Consent declined;
  declined.answer = "declined";
  Consent never;
  never.never = true;
  Consent withResume;
  withResume.resume = "resume-token-1";
  withResume.afterAccept = {message("hostinfo")};
  const std::vector<Case> cases = {
      {"accepted", withResume, {}, {"accepted"}},
      {"PIN asked, a wrong one refused, the right one accepted", pin,
       {message("pin", "0000"), message("pin", "4321")}, {"pin", "pin-bad", "accepted"}},
      {"declined", declined, {}, {"declined"}},
      {"never answers after pending", never, {}, {"pending"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.script.consent = c.consent;
    auto host = FakeHost::start(options);
    ASSERT_TRUE(host) << host.error().text();
    Viewer viewer;
    ASSERT_TRUE(viewer.connect(**host));
    ASSERT_TRUE(viewer.link->sendCtrl(message("viewerinfo")));
    for (const wire::Msg& msg : c.viewerSends) {
      // A PIN goes out only once the host has sent a consent message, so the first one cannot
      // overtake the question it answers.
      ASSERT_TRUE((*host)->log().waitFor(isOutbound("consent"), kWait));
      ASSERT_TRUE(viewer.link->sendCtrl(msg));
    }
    EXPECT_EQ(viewer.consents(c.want.size()), c.want);
    // Cases that end otherwise have no such entry, and waiting for it would cost the full 10 s
    // before failing.
    if (c.want.back() == "accepted") {
      auto accepted = (*host)->log().waitFor(
          [](const LogEntry& e) { return e.direction == Direction::Out && e.msg && e.msg->State == "accepted"; }, kWait);
      ASSERT_TRUE(accepted);
      EXPECT_EQ(accepted->msg->Resume, c.consent.resume);
    }
    if (!c.consent.afterAccept.empty()) {
      // The scripted follow-up must be the next control message, right behind the consents already
      // taken from the queue.
      auto next = viewer.ctrl.popFor(kWait);
      ASSERT_TRUE(next);
      EXPECT_EQ(next->Kind, "hostinfo");
    }
    // Nothing else follows: the log holds exactly the consent messages expected.
    EXPECT_EQ((*host)->log().count(isOutbound("consent")), c.want.size());
  }
}

TEST(FakeHost, DelayedConsentComesLaterOnTheHostsClock) {
  // Host time runs 50 times faster, so the scripted 3 s take about 60 ms of real time.
  base::ScaledClock clock(50);
  Options options;
  options.clock = &clock;
  options.script.consent.delay = 3s;
  auto host = FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  Viewer viewer;
  ASSERT_TRUE(viewer.connect(**host));
  ASSERT_TRUE(viewer.link->sendCtrl(message("viewerinfo")));
  EXPECT_EQ(viewer.consents(2), (std::vector<std::string>{"pending", "accepted"}));
  // The host logs a message after sending it, so the viewer may see it first.
  ASSERT_TRUE((*host)->log().waitFor(
      [](const LogEntry& e) { return e.direction == Direction::Out && e.msg && e.msg->State == "accepted"; },
      kWait));
  // Log times are on the host's scaled clock, which is why the gap is compared with the full 3 s
  // and not with the 60 ms that really pass.
  const auto consents = (*host)->log().entries();
  std::vector<base::SteadyTime> times;
  for (const auto& entry : consents) {
    if (entry.direction == Direction::Out && entry.kind() == "consent") times.push_back(entry.at);
  }
  // Must hold before the two times are indexed; a missing or extra consent message stops the test
  // here.
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], 3s);
}

TEST(FakeHost, ScriptedEnds) {
  struct Case {
    const char* name;
    Drops drops;
    std::string event;       // the host's log event
    bool viewerLinkEnds;     // the viewer's read loop ends by itself
    std::string byeText;     // a "bye" the viewer receives first
  };
  Drops closeAt;
  // Messages are counted from 1 after the handshake: chat "one" is message 1, and "two" sets off
  // the scripted end.
  closeAt.closeAtMessage = 2;
  Drops stallAt;
  stallAt.stallAtMessage = 2;
  Drops byeAt;
  byeAt.byeAtMessage = 2;
  byeAt.byeText = "host shutting down";
  const std::vector<Case> cases = {
      {"cut at message 2", closeAt, "dropped", true, ""},
      {"silent from message 2", stallAt, "stalled", false, ""},
      {"bye at message 2", byeAt, "closed", true, "host shutting down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.script.drops = c.drops;
    auto host = FakeHost::start(options);
    ASSERT_TRUE(host) << host.error().text();
    Viewer viewer;
    ASSERT_TRUE(viewer.connect(**host));
    ASSERT_TRUE(viewer.link->sendCtrl(message("chat", "one")));
    ASSERT_TRUE(viewer.link->sendCtrl(message("chat", "two")));
    ASSERT_TRUE((*host)->log().waitFor(isEvent(c.event), kWait));
    if (!c.byeText.empty()) {
      // The bye is taken before the closed link is checked, as the host has to deliver its reason
      // ahead of the cut.
      auto bye = viewer.ctrl.popFor(kWait);
      ASSERT_TRUE(bye);
      EXPECT_EQ(bye->Kind, "bye");
      EXPECT_EQ(bye->Text, c.byeText);
    }
    if (c.viewerLinkEnds) {
      EXPECT_TRUE(viewer.closed.popFor(kWait));
      continue;
    }
    // A stalled host takes nothing more in and says nothing.
    (void)viewer.link->sendCtrl(message("chat", "three"));
    (void)viewer.link->sendCtrl(message("viewerinfo"));
    // Viewerinfo would normally bring a consent answer, so silence here means something. Absence
    // can only be shown by waiting, and 200 ms keeps that short.
    EXPECT_FALSE(viewer.ctrl.popFor(200ms));
    // Four messages were sent, but the count stays at the two taken in up to the stall.
    EXPECT_EQ((*host)->inbound(), 2u);
    // The link itself must still be open: a stalled host is silent, not gone. The check does not
    // wait, because nothing is expected.
    EXPECT_FALSE(viewer.closed.tryPop());
  }
}

// Each fault strikes in the encrypted handshake, after the WebSocket link is up. So the dial has
// to succeed and handshakeE2E has to fail, with the host noting the failure in its log as well.
TEST(FakeHost, HandshakeFaultsAsTheViewerSeesThem) {
  const struct {
    const char* name;
    HandshakeFault fault;
    std::string error;
  } cases[] = {
      {"wrong kind", HandshakeFault::WrongKind, "e2e: expected B, got 'x'"},
      {"one byte", HandshakeFault::OneByte, "e2e: malformed handshake frame (host may not support encryption)"},
      {"wrong channel", HandshakeFault::WrongChannel,
       "e2e: malformed handshake frame (host may not support encryption)"},
      {"silent", HandshakeFault::Silent, "i/o timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScaledClock viewerClock(100);  // the viewer's 15 s pass in 150 ms
    Options options;
    options.script.handshake = c.fault;
    auto host = FakeHost::start(options);
    ASSERT_TRUE(host) << host.error().text();
    // Only the silent host is waited out; the others answer after their own key derivation.
    viewerapp::clientOptions viewerOptions;
    // With the fast clock in every case, a host needing more than 150 ms to derive its key would
    // make the viewer time out and hide the error under test.
    if (c.fault == HandshakeFault::Silent) viewerOptions.clock = &viewerClock;
    auto link = testsupport::dialFakeHost(**host, viewerOptions);
    ASSERT_TRUE(link) << link.error().text();
    auto result = (*link)->handshakeE2E(base::build::kBuiltinE2EKey);
    (*link)->close();
    ASSERT_FALSE(result);
    // Only the ending is compared, so words placed in front of the cause do not matter.
    EXPECT_TRUE(result.error().text().ends_with(c.error)) << result.error().text();
    EXPECT_TRUE((*host)->log().waitFor(isEvent("handshake failed"), kWait));
  }
}

// A second link proves itself with the secret and fingerprint of a session that is still
// connected, so "live" has to stay open while "next" shakes hands. Sessions are numbered as they
// connect: live is 1, next is 2 and stranger is 3.
TEST(FakeHost, UpgradeNeedsTheFingerprintOfALiveSession) {
  auto host = FakeHost::start({});
  ASSERT_TRUE(host) << host.error().text();
  Viewer live;
  ASSERT_TRUE(live.connect(**host));

  auto next = testsupport::dialFakeHost(**host);
  ASSERT_TRUE(next) << next.error().text();
  ASSERT_TRUE((*next)->handshakeUpgrade(live.link->upgradeSecret(), live.link->e2eFingerprint()));
  auto upgrade = (*host)->log().waitFor(isEvent("upgrade"), kWait);
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->detail, live.link->e2eFingerprint());
  // The new link derives a fingerprint of its own instead of taking over the old one.
  EXPECT_NE((*next)->e2eFingerprint(), live.link->e2eFingerprint());
  ASSERT_TRUE((*next)->sendCtrl(message("chat", "over the new link")));
  auto chat = (*host)->log().waitFor(isInbound("chat"), kWait);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->session, 2u);
  EXPECT_EQ(chat->msg->Text, "over the new link");
  (*next)->close();

  auto stranger = testsupport::dialFakeHost(**host);
  ASSERT_TRUE(stranger) << stranger.error().text();
  const std::vector<uint8_t> secret(32, 1);
  // The fingerprint has the right shape but belongs to no live session. The log entry below shows
  // that this lookup is what fails, before the made-up secret matters.
  EXPECT_FALSE((*stranger)->handshakeUpgrade(secret, "0000-0000"));
  (*stranger)->close();
  // Filtering by session as well as event ties the failure to the stranger and not to an earlier
  // link.
  auto failed = (*host)->log().waitFor(
      [](const LogEntry& e) { return e.event == "handshake failed" && e.session == 3; }, kWait);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->detail, "fakehost: no live session has fingerprint \"0000-0000\"");
}

TEST(FakeHost, RestartsOnTheSamePort) {
  auto host = FakeHost::start({});
  ASSERT_TRUE(host) << host.error().text();
  // Noted before the stop, so that the port after the restart can be compared with the one first
  // assigned.
  const uint16_t port = (*host)->port();
  {
    // The inner scope destroys the first viewer before the host comes back; the later one has to
    // connect afresh.
    Viewer viewer;
    ASSERT_TRUE(viewer.connect(**host));
    (*host)->stop();
    EXPECT_TRUE(viewer.closed.popFor(kWait)) << "stopping cuts live sessions";
  }
  EXPECT_FALSE((*host)->running());
  // While the host is down its port must refuse connections, which shows that the listener is gone
  // and not just the sessions.
  EXPECT_FALSE(testsupport::dialFakeHost(**host));

  ASSERT_TRUE((*host)->restart());
  EXPECT_EQ((*host)->port(), port);
  Viewer again;
  ASSERT_TRUE(again.connect(**host));
  ASSERT_TRUE(again.link->sendCtrl(message("viewerinfo")));
  // The default script accepts at once, without "pending", and still applies after the restart.
  EXPECT_EQ(again.consents(1), (std::vector<std::string>{"accepted"}));
}

// Takes one host through scripted messages, messages sent on demand, a polite end, a silent end
// and a kill. The order matters: the counts returned by the calls and the session number 2 depend
// on which viewers have connected so far.
TEST(FakeHost, SpeaksAndEndsSessionsOnDemand) {
  Options options;
  Role viewOnly;
  viewOnly.control = false;
  viewOnly.text = "screen only";
  // Sent in this order once consent is given, so the viewer receives 1 + 5 = 6 messages, the
  // number the loop below reads.
  options.script.consent.afterAccept = {hostinfoMsg("3.0.35", "linux", "Front desk", "1234567890"),
                                        roleMsg(viewOnly), monitorsMsg(2, 1), chatMsg("Ana", "hello"),
                                        noteMsg("restarting at noon")};
  auto host = FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  Viewer first;
  ASSERT_TRUE(first.connect(**host));
  ASSERT_TRUE(first.link->sendCtrl(message("viewerinfo")));
  std::vector<std::string> kinds;
  for (int i = 0; i < 6; ++i) {
    auto next = first.ctrl.popFor(kWait);
    ASSERT_TRUE(next);
    kinds.push_back(next->Kind);
    if (next->Kind == "role") {
      EXPECT_EQ(next->Text, "screen only");
      EXPECT_FALSE(next->Control);
    }
    if (next->Kind == "monitors") {
      EXPECT_EQ(next->Count, 2);
      EXPECT_EQ(next->Index, 1);
    }
    if (next->Kind == "chat") {
      EXPECT_TRUE(next->FromHost);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"consent", "hostinfo", "role", "monitors", "chat", "note"}));

  // The result is the number of sessions reached, here the single connected viewer.
  EXPECT_EQ((*host)->sendAll(noteMsg("to everyone")), 1u);
  auto note = first.ctrl.popFor(kWait);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->Text, "to everyone");
  EXPECT_EQ((*host)->sayByeAll("maintenance"), 1u);
  auto bye = first.ctrl.popFor(kWait);
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->Kind, "bye");
  EXPECT_EQ(bye->Text, "maintenance");
  EXPECT_TRUE(first.closed.popFor(kWait));

  Viewer second;
  ASSERT_TRUE(second.connect(**host));
  // The viewer may finish connecting before the host has logged its side of the handshake. Without
  // this wait the silent close could run too early and count no session.
  ASSERT_TRUE((*host)->log().waitFor([](const LogEntry& e) { return e.event == "handshake" && e.session == 2; }, kWait));
  EXPECT_EQ((*host)->closeAllSilently(), 1u);
  EXPECT_TRUE(second.closed.popFor(kWait));
  // Asked only after the end of the link was seen, since a bye would have arrived ahead of it.
  EXPECT_FALSE(second.ctrl.tryPop()) << "a silent close says nothing";
  EXPECT_TRUE((*host)->running()) << "the host keeps listening";

  (*host)->kill();
  EXPECT_FALSE((*host)->running());
  EXPECT_FALSE(testsupport::dialFakeHost(**host));
  // A killed host can be restarted like a stopped one, and serves new viewers again.
  ASSERT_TRUE((*host)->restart());
  Viewer third;
  EXPECT_TRUE(third.connect(**host));
}

TEST(FakeHost, SlowUpgradeAnswer) {
  base::ScaledClock clock(10);
  Options options;
  options.clock = &clock;
  options.script.upgradeDelay = 2s;  // 200 ms of real time
  auto host = FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  // Taken before the dial because the delay sits in the answer to the WebSocket upgrade, so the
  // dial itself is what takes long.
  const auto began = std::chrono::steady_clock::now();
  auto link = testsupport::dialFakeHost(**host);
  ASSERT_TRUE(link) << link.error().text();
  // Measured in real time: 2 s at tenfold speed are 200 ms, and the bound leaves 10 ms of slack
  // for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 190ms);
  EXPECT_TRUE((*host)->log().waitFor(isEvent("upgrade delayed"), kWait));
  (*link)->close();
}

TEST(FakeHostHttp, ParsesRequestsAndQueries) {
  // Covers several rules in one request: of the repeated "a" the first value, 1, is kept, "+"
  // becomes a blank, and %41%2f becomes "A/" despite the lower-case hex digit. The last header
  // needs no line end.
  auto request = parseRequest("GET /stream?a=1&b=x+y&a=2&c=%41%2f HTTP/1.1\r\nHost: h\r\nUPGRADE: WebSocket");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/stream");
  // Header names are matched without regard to case: "UPGRADE" is found as "upgrade", while the
  // value keeps its own spelling.
  EXPECT_EQ(request->header("upgrade"), "WebSocket");
  auto query = parseQuery(request->rawQuery);
  ASSERT_TRUE(query);
  EXPECT_EQ(*query, (Query{{"a", "1"}, {"b", "x y"}, {"c", "A/"}}));
  // An escape that is cut short or has non-hex digits makes the whole query fail; it is not passed
  // on as plain text.
  EXPECT_FALSE(parseQuery("a=%4"));
  EXPECT_FALSE(parseQuery("a=%zz"));
  // The request line must carry a protocol version, and each header line, as the next check shows,
  // needs a colon.
  EXPECT_FALSE(parseRequest("GET /\r\nHost: h"));
  EXPECT_FALSE(parseRequest("GET / HTTP/1.1\r\nno colon here"));
  // The example of the WebSocket protocol's own text.
  EXPECT_EQ(websocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace fakehost
