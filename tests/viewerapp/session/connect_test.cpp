// Connecting a session: by address to a real fake host on loopback (the whole road to
// "connected"), the failures and their texts, the user's stop, and the ID path through the relay
// dialling seam.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "base/build_settings.h"
#include "base/net/tcp.h"
#include "fakehost/host_messages.h"
#include "viewerapp/session/zvn_target.h"
#include "support/temp_dir.h"
#include "viewerapp/session/dial.h"
#include "base/net/errors.h"
#include "base/syserror.h"
#include "e2e/errors.h"
#include "uitext/uitext.h"
#include "viewerapp/session/link_handshake.h"
#include "vtransport/transport.h"
#include "ws/errors.h"
#include "wstest/listener.h"

namespace viewerapp::testing_support {
namespace {

using fakehost::isEvent;
using fakehost::isInbound;

// A loopback port that nothing listens on (taken and let go at once).
uint16_t closedPort() {
  // Port 0 lets the system pick a free port. The listener is a local, so returning destroys it and
  // the port refuses connections again. If listening fails, the expectation records it and port 1
  // stands in, so the caller still gets a number.
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  EXPECT_TRUE(listener);
  return listener ? (*listener)->localAddress().port() : 1;
}

// Joins a fake host to an App from SessionTest: startHost gives a scripted host on its own
// loopback port, appFor aims a session at that port. The stores, logs and call recorder the tests
// read come from the base fixture.
class ConnectTest : public SessionTest {
 protected:
  // A start that fails is recorded with EXPECT_TRUE and returned as nullptr, because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  std::unique_ptr<fakehost::FakeHost> startHost(fakehost::Options options = {}) {
    auto host = fakehost::FakeHost::start(std::move(options));
    EXPECT_TRUE(host) << host.error().text();
    return host ? std::move(*host) : nullptr;
  }
  // Takes the services by value so that a test can change them first, for instance to plug in
  // another relay dialling; the overload below passes the fixture's defaults.
  std::shared_ptr<App> appFor(fakehost::FakeHost& host, AppServices with) {
    return makeApp("127.0.0.1", host.port(), std::move(with));
  }
  std::shared_ptr<App> appFor(fakehost::FakeHost& host) { return appFor(host, services()); }
};

TEST_F(ConnectTest, AddressPathReachesConnectedAndIsRemembered) {
  fakehost::Options options;
  options.script.upgradeDelay = 300ms;  // long enough to see "connecting"
  // Holds the answer back so that the waiting-for-consent state lasts long enough for the polling
  // below to see it.
  options.script.consent.delay = 300ms;
  auto host = startHost(options);
  auto app = appFor(*host);
  // connect() does its dialling on the calling thread, so it runs in the background here while the
  // test watches the states go by. The lambda copies the shared_ptr, which keeps the App alive
  // until the attempt returns.
  ASSERT_TRUE(base::go("connect", [app] { app->connect(); }));

  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnecting; }));
  EXPECT_TRUE(app->connectingNow());
  ASSERT_TRUE(eventually([&] { return app->state() == kStateWaitingConsent; }));
  // Phase 2 belongs to the wait for consent; the key exchange before it is phase 1, which
  // StopDuringTheKeyExchangeEndsItAtOnce waits for.
  EXPECT_EQ(app->snapshot().connPhase, 2);
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  EXPECT_TRUE(eventually([&] { return logHas(*app, "session accepted — browsing remote…"); }));
  EXPECT_EQ(app->liveKeyOf(), "addr:127.0.0.1:" + std::to_string(host->port()));
  EXPECT_TRUE(registry_.targetIsLive(app->liveKeyOf()));
  EXPECT_EQ(app->transportLabel(), "LAN");
  EXPECT_TRUE(calls_->has("linkInstalled"));
  // After "accepted": clipboard, the resume offer and the host's default folder (none remembered).
  ASSERT_TRUE(eventually([&] {
    return calls_->has("startClipboard") && calls_->has("resumeAudio") && calls_->has("offerResume") &&
           calls_->has("remoteBrowse ") && calls_->has("transferWorker");
  }));
  EXPECT_EQ(quiet_.count("connect: lan dial"), 1u);
  EXPECT_EQ(quiet_.count("connect: session up relay=false path="), 1u);

  // The recent book has the host (no "hostinfo" came, so named by its address, with the port it
  // listens on as that is not the default); an address dial remembers no path.
  ASSERT_TRUE(eventually([&] { return !app->prefsCopy().book.empty(); }));
  // Read from the store itself, not from the App's copy, to show that the entry was written; the
  // last comparison in this block then checks that the two agree.
  const Prefs stored = store_->readPrefsRaw();
  const std::string hostName = "127.0.0.1:" + std::to_string(host->port());
  ASSERT_EQ(stored.book.size(), 1u);
  EXPECT_EQ(stored.book[0].addr, hostName);
  EXPECT_EQ(stored.book[0].name, hostName);
  EXPECT_GT(stored.book[0].lastSeen, 0);
  EXPECT_EQ(stored.book[0].lastPath, "");
  EXPECT_EQ(app->prefsCopy().book, stored.book);

  // A second connect while connected does nothing.
  app->connect();
  // The count staying at one shows that the extra connect() opened no second link to the host.
  EXPECT_EQ(host->log().count(isEvent("connected")), 1u);
}

TEST_F(ConnectTest, ViewerInfoCarriesTheViewerAndItsTokens) {
  fakehost::Options options;
  options.script.consent.resume = "resume-77";
  wire::Msg grant;
  grant.Kind = "grant";
  grant.Text = "grant-token-5";
  // The script sends this message after the host's "accepted", so the first "viewerinfo" has
  // already gone out when the grant arrives.
  options.script.consent.afterAccept = {grant};
  auto host = startHost(options);
  auto app = appFor(*host);
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));

  auto first = host->log().waitFor(isInbound("viewerinfo"), 10s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->msg->Version, "3.0.35");
  EXPECT_EQ(first->msg->Platform, "linux");
  EXPECT_EQ(first->msg->Name, viewerName());
  EXPECT_EQ(first->msg->Codecs, (std::vector<std::string>{"h264", "jpeg"}));
  // Nothing has been granted yet on a first visit, so both tokens go out empty; the second link
  // below has to differ in exactly these two fields.
  EXPECT_EQ(first->msg->Token, "");
  EXPECT_EQ(first->msg->Resume, "");
  auto session = host->latestSession();
  ASSERT_TRUE(session);
  // The whole query is compared, so a parameter added to the upgrade request fails here too.
  // Version, name and tokens travel in "viewerinfo" instead of the URL.
  EXPECT_EQ(session->query(),
            (fakehost::Query{{"device", "viewer-test"}, {"e2e", "1"}, {"role", "control"}}));

  // The grant arrives after "accepted"; the next link presents both tokens.
  ASSERT_TRUE(eventually([&] { return app->grantToken() == "grant-token-5"; }));
  const std::string hostName = "127.0.0.1:" + std::to_string(host->port());
  // The grant is filed under address and port, and the wait covers the store as well as the App's
  // own copy, since one may be updated before the other.
  ASSERT_TRUE(eventually([&] { return store_->readPrefsRaw().grants[hostName] == "grant-token-5"; }));
  // The same App is used again: the tokens have to outlive the link that brought them.
  app->disconnect();
  app->connect();
  ASSERT_TRUE(eventually([&] { return host->log().count(isInbound("viewerinfo")) == 2; }));
  std::optional<wire::Msg> second;
  // Each match overwrites the one before, so the loop ends with the latest "viewerinfo". As the
  // count above has reached two, that is the one from the second link.
  for (const auto& entry : host->log().entries()) {
    if (entry.direction == fakehost::Direction::In && entry.kind() == "viewerinfo") second = entry.msg;
  }
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Token, "grant-token-5");
  EXPECT_EQ(second->Resume, "resume-77");
}

TEST(ConnectTexts, DialFailuresReadAsTheirCause) {
  using base::Error;
  // These errors pair a text with a cause, and the expected sentences follow the cause. Those
  // built with errorf and %w wrap a cause inside a longer text, which must be recognised just the
  // same.
  const Error refused = Error::withCause("dial tcp [::1]:9150: connect: connection refused", base::kConnectionRefused);
  const Error timeout = base::errorf("dial tcp 10.0.0.9:9150: %w", base::net::kErrTimeout);
  const Error noRoute = Error::withCause("dial tcp 10.0.0.9:9150: connect: no route to host", base::kHostUnreachable);
  const Error unknownName = base::errorf("dial tcp: lookup nosuchhost.invalid: %w", base::net::kErrNoSuchHost);
  const Error badAddress = Error::withCause("dial: \"10.0 5\" port 9150 is not an address to dial", kBadAddress);
  const Error notFound = Error::withCause("ws: server answered 404 Not Found", kNoSessionThere);
  const Error words = Error::withCause("this host takes no viewers today", kHostRefused);
  const Error hungUp = base::errorf("ws: reading the answer: %w", base::kEOF);
  // No known cause here, so the error's own text is shown with the escape byte taken out: "x",
  // ESC, "[2J" becomes "x[2J".
  const Error unknown("ws: malformed HTTP status code \"x\x1b[2J\"");
  const Error relayDown = Error::withCause("relay unreachable: dial tcp 1.2.3.4:443: i/o timeout", kRelayUnreachable);
  const Error relaySaid = Error::withCause("relay: bad token", kRelayRefused);
  const Error offline = Error::withCause("host 1234567890 is offline (not reachable via the relay)", kRelayHostOffline);
  const Error busy = Error::withCause("host 1234567890 is busy (too many viewers)", kRelayHostBusy);
  const Error slow = base::errorf("read tcp 1.2.3.4:443: %w", base::net::kErrTimeout);
  // isID matters as much as the cause. A timeout reads "did not answer" for an address but as the
  // relay being too slow for an ID, and a refused connection under an ID falls back to the error's
  // own text. An IPv6 host gets brackets before the port: "::1" becomes "[::1]:9150".
  const struct {
    std::string host;
    bool isID;
    const Error* error;
    std::string text;
  } cases[] = {
      {"::1", false, &refused,
       "[::1]:9150 answered, but nothing is listening on port 9150 — is ZVN running on that machine?"},
      {"10.0.0.9", false, &timeout, "10.0.0.9:9150 did not answer — check the machine is on and the address is right."},
      {"10.0.0.9", false, &noRoute, "10.0.0.9:9150 did not answer — check the machine is on and the address is right."},
      {"nosuchhost.invalid", false, &unknownName, std::string(kNoSuchHostText)},
      {"10.0 5", false, &badAddress, std::string(kBadAddressText)},
      {"10.0.0.9", false, &notFound, std::string(kNoSessionThereText)},
      {"10.0.0.9", false, &words, "this host takes no viewers today"},
      {"10.0.0.9", false, &hungUp, std::string(kClosedBeforeSessionText)},
      {"10.0.0.9", false, &unknown, "ws: malformed HTTP status code \"x[2J\""},  // its own text, fit to show
      {"1234567890", true, &relayDown, std::string(kRelayUnreachableText)},
      {"1234567890", true, &relaySaid, std::string(kRelayRefusedText)},
      {"1234567890", true, &offline, relayRefusalText("1234567890", nullptr)},
      {"1234567890", true, &busy, std::string(kRelayHostBusyText)},
      {"1234567890", true, &slow, std::string(kRelayTooSlowText)},
      {"1234567890", true, &hungUp, std::string(kClosedBeforeSessionText)},
      {"1234567890", true, &refused, "dial tcp [::1]:9150: connect: connection refused"},
  };
  // The port is 9150 throughout, matching the numbers written into the expected sentences; the
  // error's text in the failure message tells which row broke.
  for (const auto& c : cases) {
    EXPECT_EQ(dialFailureText(c.host, 9150, c.isID, *c.error), c.text) << c.error->text();
  }
}

// A drop reads as its error's own text, made fit to show; a key exchange that failed reads as its
// cause.
TEST(ConnectTexts, DropsShowTheirErrorAndKeyExchangesReadAsTheirCause) {
  using base::Error;
  // The rows cover a plain error, a wrapped one, one with a control byte and an empty one. The
  // bell byte is dropped, so "odd\x07 thing" reads "odd thing", and an empty text becomes
  // "disconnected" so that the user is not shown a blank reason.
  const struct {
    Error error;
    std::string text;
  } drops[] = {
      {base::kEOF, "EOF"},
      {ws::closeError({1000, "bye"}), ws::closeError({1000, "bye"}).text()},
      {Error::withCause("read tcp: connection reset by peer", base::kConnectionReset), "read tcp: connection reset by peer"},
      {base::errorf("%w: back soon", kHostSaidBye), "link: the host said goodbye: back soon"},
      {Error("e2e: odd\x07 thing"), "e2e: odd thing"},
      {Error(""), "disconnected"},
  };
  for (const auto& c : drops) EXPECT_EQ(dropText(c.error), c.text) << c.error.text();

  // A malformed answer and an unexpected one share a sentence, since either way the other side did
  // not follow the exchange. A cause that is not recognised keeps its cleaned text behind "the key
  // exchange failed: ".
  const struct {
    Error error;
    std::string line;
  } exchanges[] = {
      {base::errorf("e2e: %w", e2e::kConfirmationFailed),
       "the end-to-end keys did not match — this viewer and that computer use different keys"},
      {kMalformedHandshake,
       "that computer did not take part in the key exchange as a ZVN host does — it may not support encryption"},
      {Error::withCause("e2e: expected B, got 'x'", kUnexpectedHandshake),
       "that computer did not take part in the key exchange as a ZVN host does — it may not support encryption"},
      {base::errorf("read: %w", base::net::kErrTimeout), "that computer did not finish the key exchange in time"},
      {base::kEOF, "that computer closed the connection during the key exchange"},
      {Error("e2e: odd\x07 thing"), "the key exchange failed: e2e: odd thing"},
  };
  for (const auto& c : exchanges) EXPECT_EQ(handshakeFailureReason(c.error), c.line) << c.error.text();
}

TEST(ConnectTexts, EverySentenceOfAFailureIsTranslated) {
  for (const std::string_view text :
       {kNoSuchHostText, kBadAddressText, kNoSessionThereText, kClosedBeforeSessionText, kRelayUnreachableText,
        kRelayRefusedText, kRelayHostBusyText, kRelayTooSlowText}) {
    // A lookup that gives back its own input counts as a missing translation, so a new failure
    // sentence needs an entry in these four languages and a place in the list above.
    for (const std::string code : {"mk", "sv", "da", "es"}) {
      uitext::Set(code);
      EXPECT_NE(uitext::T(text), text) << code << ": " << text;
    }
  }
  // The language set here outlives the loop, so it is put back to English for tests that run later
  // in the same process and compare English texts.
  uitext::Set("en");
}

TEST(ConnectTexts, RelayRefusals) {
  // The second argument tells two cases apart: a lookup error means that the relay did not answer,
  // while nullptr means that it answered and the host is not there.
  const base::Error lookup("relay: timeout");
  EXPECT_EQ(relayRefusalText("1234567890", &lookup),
            "The relay did not answer, so 123 456 7890 cannot be reached by its number. A machine on your own "
            "network can still be reached by typing its address.");
  // The ID arrives with dashes but is shown in groups of three, three and four: "123-456-7890"
  // becomes "123 456 7890".
  EXPECT_EQ(relayRefusalText("123-456-7890", nullptr),
            "Host 123 456 7890 is not reachable through the relay right now. Check that it is running. A machine on "
            "your own network can still be reached by typing its address.");
  // A number too short for that grouping is left as it is.
  EXPECT_EQ(displayID("12345"), "12345");
}

TEST_F(ConnectTest, RefusedDialEndsInStateFiveWithTheRefusedWording) {
  const uint16_t port = closedPort();
  auto app = makeApp("127.0.0.1", port);
  // Called on the test's own thread: a dial that fails has set the state, the message and the log
  // by the time connect() returns, so the checks below need no waiting.
  app->connect();
  EXPECT_EQ(app->state(), kStateError);
  EXPECT_EQ(app->errMsg(), base::format("127.0.0.1:%d answered, but nothing is listening on port %d — is ZVN "
                                        "running on that machine?",
                                        port, port));
  EXPECT_FALSE(app->connectingNow());
  const auto lines = app->logSnapshot();
  ASSERT_FALSE(lines.empty());
  // The session log must end with the failure line, because the user opens that log to find the
  // reason.
  EXPECT_TRUE(lines.back().starts_with("connect failed: ")) << lines.back();
  EXPECT_EQ(quiet_.count("connect: failed: "), 1u);
}

TEST_F(ConnectTest, HostRefusalWordsAndWrongKey) {
  fakehost::Options options;
  // The blanks at both ends and the newline are there to be trimmed; the expected message below
  // has none of them.
  options.script.refuse = "  this host takes no viewers today \n";
  auto host = startHost(options);
  auto app = appFor(*host);
  app->connect();
  EXPECT_EQ(app->state(), kStateError);
  EXPECT_EQ(app->errMsg(), "this host takes no viewers today");

  fakehost::Options keyed;
  // This App was given no key for the host, so what it keys with does not match and the exchange
  // fails at key confirmation.
  keyed.key = "246810";
  auto other = startHost(keyed);
  auto wrong = appFor(*other);
  wrong->connect();
  EXPECT_EQ(wrong->state(), kStateError);
  // The message stays general and points to Details; the precise cause goes to the session log,
  // checked next, and the raw error to the quiet log.
  EXPECT_EQ(wrong->errMsg(), "The encrypted session could not be set up — open Details for the reason.");
  EXPECT_TRUE(logHas(*wrong, "the encrypted session could not be set up — check the key, or try again in a moment"));
  // "Details" opens this log: the last line says why in words.
  EXPECT_EQ(wrong->logSnapshot().back(),
            "the end-to-end keys did not match — this viewer and that computer use different keys");
  EXPECT_EQ(quiet_.count("connect: e2e handshake failed: e2e: key confirmation failed"), 1u);
  // The host notices the failure on its own side and in its own time, so this waits for the event.
  EXPECT_TRUE(other->log().waitFor(isEvent("handshake failed"), 10s));

  // With the host's key stored for its address and port, the same session gets through.
  const std::string name = "127.0.0.1:" + std::to_string(other->port());
  // The name must carry the port, as that is what the session looks its key up by. The next
  // connect() uses the new key without a new App.
  wrong->saveE2EKeyForHost(name, "246810");
  EXPECT_EQ(wrong->prefsCopy().e2eKeys.at(name), "246810");
  wrong->connect();
  EXPECT_TRUE(eventually([&] { return wrong->state() == kStateConnected; }));
}

TEST_F(ConnectTest, FailuresShowTheirCauseInWordsAndLogTheError) {
  // A plain web server: the screen answers an upgrade request with 404 before it becomes a socket,
  // so the session handler has nothing to do.
  auto web = wstest::Listener::start([](std::shared_ptr<ws::Conn>, const wstest::Upgraded&, std::stop_token) {},
                                     {.screen = [](const wstest::Upgraded&) -> std::optional<wstest::Refusal> {
                                       return wstest::Refusal{404, "Not Found", "<h1>no such page</h1>"};
                                     }});
  ASSERT_TRUE(web);
  fakehost::Options rude;
  // Words sent by a host are shown to the user, so terminal control bytes must not survive. ESC,
  // CR, LF and BEL go and the printable rest stays: "[31mgo away[0m".
  rude.script.refuse = "\x1b[31mgo away\x1b[0m\r\n\a";
  auto refusing = startHost(rude);
  const struct {
    std::string host;
    int port;
    std::string shown;
    std::string logged;  // the start of the session-log line
  } cases[] = {
      {"127.0.0.1", (*web)->port(), std::string(kNoSessionThereText), "connect failed: ws: server answered 404 Not Found"},
      {"10.0.0.5 7", 9150, std::string(kBadAddressText), "connect failed: dial: \"10.0.0.5 7\" port 9150"},
      {"127.0.0.1", refusing->port(), "[31mgo away[0m", "connect failed: [31mgo away[0m"},
  };
  for (const auto& c : cases) {
    auto app = makeApp(c.host, c.port);
    app->connect();
    EXPECT_EQ(app->state(), kStateError);
    EXPECT_EQ(app->errMsg(), c.shown);
    const auto lines = app->logSnapshot();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(c.logged)) << lines.back();
    // Both the message and the log line are searched. The device id is part of the upgrade
    // request's query, so an error text that quoted the request would carry it along.
    for (const std::string& text : {app->errMsg(), lines.back()}) {
      EXPECT_EQ(text.find("viewer-test"), std::string::npos) << "the device id is never shown: " << text;
      EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    }
  }
}

// The key a session is opened with is its own: tried as it is, and stored for the target only once
// a link keyed with it. A wrong key is not stored, and the key that was stored before stays.
TEST_F(ConnectTest, AGivenKeyIsStoredOnlyOnceItKeyedALink) {
  fakehost::Options options;
  options.key = "246810";
  auto host = startHost(options);
  const std::string name = "127.0.0.1:" + std::to_string(host->port());
  // Stored beforehand so that the failed attempt below has something it could wrongly overwrite.
  keys_.saveE2EKeyForHost(name, "246810");

  auto typo = appFor(*host);
  typo->useKey("739512246810");  // a key typed after the prefilled one
  EXPECT_EQ(typo->handshakeKey(), "739512246810");
  typo->connect();
  EXPECT_EQ(typo->state(), kStateError);
  // Read from the key store, not from handshakeKey(), which would return the key given to this
  // session.
  EXPECT_EQ(keys_.e2eKeyForHost(name), "246810") << "the working key stays";

  typo->useKey("246810");
  typo->connect();
  ASSERT_TRUE(eventually([&] { return typo->state() == kStateConnected; })) << typo->errMsg();
  typo->disconnect();

  fakehost::Options fresh;
  fresh.key = "NEW-KEY-7";
  auto other = startHost(fresh);
  auto app = appFor(*other);
  app->useKey("NEW-KEY-7");
  // useKey() alone leaves the store untouched; the entry may appear only after the link has been
  // keyed.
  EXPECT_TRUE(keys_.e2eKeys()->keys.count("127.0.0.1:" + std::to_string(other->port())) == 0);
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
  // Read without waiting, so the key has to be in the store before the session shows as connected.
  EXPECT_EQ(keys_.e2eKeyForHost("127.0.0.1:" + std::to_string(other->port())), "NEW-KEY-7");
  EXPECT_EQ(app->prefsCopy().e2eKeys.at("127.0.0.1:" + std::to_string(other->port())), "NEW-KEY-7");

  // A given key belongs to the target it was given for: typed into the tab for another target,
  // the session asks the store again.
  app->applyTargetText("127.0.0.1:" + std::to_string(host->port()), TargetPrefs::Keep);
  // This is the first host's stored key. Had the given key stayed with the App, "NEW-KEY-7" would
  // come back here.
  EXPECT_EQ(app->handshakeKey(), "246810");
}

// Two hosts behind one address, on two ports, with a key each: every session keys with its own
// host's key, also a later one that was given no key, and each host keeps its own name.
TEST_F(ConnectTest, TwoHostsBehindOneAddressEachKeyWithTheirOwnKeyAndName) {
  struct Side {
    const char* key;
    const char* name;
    // Held in the array so that both hosts run at the same time: they get different ports, and the
    // second loop can reach them again.
    std::unique_ptr<fakehost::FakeHost> host;
  } sides[] = {{"FRONT-1111", "Front desk", nullptr}, {"BACK-2222", "Back office", nullptr}};
  for (Side& side : sides) {
    fakehost::Options options;
    options.key = side.key;
    // The host's name arrives in this message after "accepted", so being connected does not yet
    // mean that the name is known.
    options.script.consent.afterAccept = {fakehost::hostinfoMsg("3.0.35", "linux", side.name)};
    side.host = startHost(options);
    ASSERT_TRUE(side.host);
    auto app = appFor(*side.host);
    app->useKey(side.key);
    app->connect();
    ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << side.name << ": " << app->errMsg();
    ASSERT_TRUE(eventually([&] { return app->snapshot().remoteName == side.name; }));
    app->rememberHost();  // with the name in hand, whenever the connected state's own task ran
    app->disconnect();
  }
  // Two entries for one IP address show that the book tells hosts apart by port as well.
  ASSERT_TRUE(eventually([&] { return store_->readPrefsRaw().book.size() == 2; }));
  for (Side& side : sides) {
    SCOPED_TRACE(side.name);
    auto again = appFor(*side.host);  // a new tab, nothing typed into its key field
    const std::string target = "127.0.0.1:" + std::to_string(side.host->port());
    // Nothing was given to this App, so the key must come from the store by address and port. A
    // lookup by address alone would hand both hosts the same key.
    EXPECT_EQ(again->handshakeKey(), side.key);
    again->connect();
    EXPECT_TRUE(eventually([&] { return again->state() == kStateConnected; })) << again->errMsg();
    store_->dropBookNameCache();
    EXPECT_EQ(store_->hostNickname(target), side.name);
  }
}

// With a default key of the user's own, a host still on the shipped key is reached once the
// shipped key is saved for it on purpose (the key dialog's Save): it is stored as that host's
// key, the default stays, and no log line carries the key.
TEST_F(ConnectTest, TheShippedKeySavedForAHostBeatsTheUsersDefault) {
  const std::string shipped(base::build::kBuiltinE2EKey);
  // An empty host name sets the default key, which shows up below as def and not as an entry in
  // keys.
  keys_.saveE2EKeyForHost("", "MY-OWN-DEFAULT");
  fakehost::Options options;
  options.key = shipped;
  auto host = startHost(options);
  const std::string name = "127.0.0.1:" + std::to_string(host->port());
  auto app = appFor(*host);
  app->connect();
  EXPECT_EQ(app->state(), kStateError) << "the user's default key is not the host's";

  app->saveE2EKeyForHost(name, shipped);
  // The whole map is compared: the shipped key must be stored explicitly for this host, because
  // without an entry the user's default would be tried again.
  EXPECT_EQ(keys_.e2eKeys()->keys, (TextMap{{name, shipped}}));
  EXPECT_EQ(keys_.e2eKeys()->def, "MY-OWN-DEFAULT");
  EXPECT_EQ(app->prefsCopy().e2eKeys, (TextMap{{name, shipped}}));
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
  EXPECT_EQ(keys_.e2eKeyForHost(name), shipped);
  // Both logs are searched line by line, after a failed attempt, a save and a successful link, so
  // each of those steps is covered.
  for (const std::string& line : app->logSnapshot()) EXPECT_EQ(line.find(shipped), std::string::npos) << line;
  for (const auto& line : quiet_.lines()) EXPECT_EQ(line.text.find(shipped), std::string::npos) << line.text;
}

TEST_F(ConnectTest, StopDuringTheDialClosesTheLateLink) {
  fakehost::Options options;
  options.script.upgradeDelay = 500ms;
  auto host = startHost(options);
  auto app = appFor(*host);
  // In the background because connect() stays in the dial until the delayed upgrade ends. The wait
  // after it makes sure that the host is holding the request, so the stop lands in mid-dial.
  ASSERT_TRUE(base::go("connect", [app] { app->connect(); }));
  ASSERT_TRUE(host->log().waitFor(isEvent("upgrade delayed"), 10s));
  ASSERT_TRUE(app->connectingNow());
  app->stopConnecting();
  // Checked at once: stopConnecting() sets the state itself and does not wait for the attempt to
  // come back.
  EXPECT_EQ(app->state(), kStateNotConnected);
  EXPECT_EQ(app->errMsg(), "stopped");
  EXPECT_TRUE(logHas(*app, "connection attempt stopped"));

  // The upgrade completes later; the attempt closes that link and leaves the state alone.
  ASSERT_TRUE(eventually([&] { return !app->connectingNow(); }));
  EXPECT_TRUE(host->log().waitFor(isEvent("handshake failed"), 10s)) << "the late link is closed";
  EXPECT_EQ(app->state(), kStateNotConnected);
  EXPECT_EQ(app->errMsg(), "stopped");
  EXPECT_FALSE(app->snapshot().linked);
  // The link was closed before the viewer introduced itself, so the host learned nothing from
  // "viewerinfo".
  EXPECT_EQ(host->log().count(isInbound("viewerinfo")), 0u);
  app->stopConnecting();  // nothing runs: no effect
  // A stop by the user is not a failure and must not be logged as one.
  EXPECT_EQ(quiet_.count("connect: failed"), 0u);
}

TEST_F(ConnectTest, StopDuringTheKeyExchangeEndsItAtOnce) {
  fakehost::Options options;
  // The host accepts the link but stays silent in the exchange, so without the stop the attempt
  // would sit there until its time limit.
  options.script.handshake = fakehost::HandshakeFault::Silent;
  auto host = startHost(options);
  auto app = appFor(*host);
  ASSERT_TRUE(base::go("connect", [app] { app->connect(); }));
  // Phase 1 is the key exchange; stopping any earlier would test the dial instead.
  ASSERT_TRUE(eventually([&] { return app->snapshot().connPhase == 1; }));
  const auto stoppedAt = std::chrono::steady_clock::now();
  app->stopConnecting();
  ASSERT_TRUE(eventually([&] { return !app->connectingNow(); }));
  // Well under the exchange's 15 s limit, with room for a loaded machine finishing its key work.
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 12s) << "the 15 s exchange is not waited out";
  EXPECT_EQ(app->state(), kStateNotConnected);
  EXPECT_EQ(app->errMsg(), "stopped");
  EXPECT_EQ(quiet_.count("connect: e2e handshake failed"), 0u);
}

// A relay dialling stand-in that reaches a fake host directly, as the race or the relay would.
class LoopbackRelay final : public RelayDialing {
 public:
  // The arguments choose one of three behaviours: offline refuses, an empty kind finds no direct
  // path, and another kind such as "LAN" dials the port and labels the link with it.
  LoopbackRelay(uint16_t port, std::string kind, bool offline) : port_(port), kind_(std::move(kind)), offline_(offline) {}
  // The answer is a link and a refusal text. A refusal ends the attempt, a link is used, and
  // neither sends the session on to dialRelay(). Offline is tested first, so it wins even when a
  // kind is set.
  directAttempt tryDirect(App& app, const std::string& id, base::Duration limit) override {
    asked.push_back(id);
    limits.push_back(limit);
    if (offline_) return {nullptr, relayRefusalText(id, nullptr)};
    if (kind_.empty()) return {};
    clientOptions options;
    options.pathKind = kind_;
    auto link = dialTimeout("127.0.0.1", port_, app.device(), true, 5s, options);
    // A dial that fails gives no link and no refusal, which the session treats like having found
    // no direct path.
    return {link ? *link : nullptr, ""};
  }
  std::shared_ptr<client> stickyDial(App&, const std::string&, const std::function<void(const std::string&)>&,
                                     std::stop_token) override {
    return nullptr;
  }
  base::Result<std::shared_ptr<client>> dialRelay(App&, const std::string&, const std::string& device,
                                                  bool control) override {
    // Set before the dial, so it records that the session asked for the relay, whatever comes of
    // it.
    joined = true;
    return dialTimeout("127.0.0.1", port_, device, control, 5s);
  }
  // Notes which host an upgrade was asked for and starts nothing, so the link stays as it is while
  // the test looks at it.
  void startUpgrade(const std::shared_ptr<App>&, const std::string& host, const std::shared_ptr<client>&) override {
    upgradeFor = host;
  }
  std::vector<std::string> asked;
  std::vector<base::Duration> limits;
  bool joined = false;
  std::string upgradeFor;

 private:
  uint16_t port_;
  std::string kind_;
  bool offline_;
};

TEST_F(ConnectTest, IDWithoutARelayClientEndsWithTheRelayRefusal) {
  // No relay is put into the services here, so the session has nobody to ask and gives the same
  // refusal as for a relay that did not answer.
  auto app = makeApp("123 456 7890");
  app->connect();
  EXPECT_EQ(app->host(), "1234567890");
  EXPECT_EQ(app->state(), kStateError);
  EXPECT_EQ(app->errMsg(),
            "The relay did not answer, so 123 456 7890 cannot be reached by its number. A machine on your own "
            "network can still be reached by typing its address.");
  EXPECT_TRUE(logHas(*app, "connect refused: " + app->errMsg()));
  EXPECT_EQ(quiet_.count("connect: refused: "), 1u);
}

TEST_F(ConnectTest, IDPathsThroughTheDiallingSeam) {
  // One host serves the three cases; the IDs differ so that a path remembered for one cannot
  // affect the next.
  auto host = startHost();
  {
    SCOPED_TRACE("a direct candidate answers");
    auto relay = std::make_shared<LoopbackRelay>(host->port(), "LAN", false);
    AppServices with = services();
    with.relay = relay;
    auto app = makeApp("111 222 3333", 0, with);
    app->connect();
    ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    EXPECT_EQ(relay->asked, (std::vector<std::string>{"1112223333"}));
    // With no remembered path the race gets the quick limit. The successful link then stores "LAN"
    // for this ID, and that is what earns the longer limit on the second connect.
    EXPECT_EQ(relay->limits, (std::vector<base::Duration>{kDirectRaceQuick}));
    EXPECT_EQ(app->transportLabel(), "P2P · LAN");
    EXPECT_EQ(app->recalledPath("1112223333"), "LAN");
    EXPECT_FALSE(relay->joined);
    EXPECT_EQ(relay->upgradeFor, "") << "no upgrade off the relay";
    app->disconnect();
    app->connect();  // a direct path worked last time: the race gets 3 s
    ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    EXPECT_EQ(relay->limits.back(), base::Duration(kDirectRaceRemembered));
  }
  {
    SCOPED_TRACE("no direct path: the relay");
    auto relay = std::make_shared<LoopbackRelay>(host->port(), "", false);
    AppServices with = services();
    with.relay = relay;
    auto app = makeApp("4445556666", 0, with);
    app->connect();
    ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    EXPECT_TRUE(relay->joined);
    // A session that came up over the relay asks for an upgrade to a direct path, under the ID
    // without its spaces.
    EXPECT_EQ(relay->upgradeFor, "4445556666");
    EXPECT_EQ(app->transportLabel(), "relay");
    EXPECT_EQ(app->transportColorRole(), Role::MutedText);
    EXPECT_EQ(quiet_.count("connect: no quick direct path — relay"), 1u);
  }
  {
    SCOPED_TRACE("the host is offline");
    // The kind is "LAN" on purpose: a direct path would be there, but the offline answer has to
    // end the attempt before any dial.
    auto relay = std::make_shared<LoopbackRelay>(host->port(), "LAN", true);
    AppServices with = services();
    with.relay = relay;
    auto app = makeApp("7778889999", 0, with);
    app->connect();
    EXPECT_EQ(app->state(), kStateError);
    EXPECT_EQ(app->errMsg(), relayRefusalText("7778889999", nullptr));
    EXPECT_FALSE(relay->joined);
  }
}

TEST_F(ConnectTest, PinFlowWithARealHost) {
  fakehost::Options options;
  // With a PIN in the consent script the host asks for it before accepting, and the session stays
  // in the consent state meanwhile.
  options.script.consent.pin = "2468";
  auto host = startHost(options);
  auto app = appFor(*host);
  app->connect();
  ASSERT_TRUE(eventually([&] { return app->snapshot().needPin; }));
  EXPECT_EQ(app->state(), kStateWaitingConsent);
  app->submitPin("0000");
  ASSERT_TRUE(eventually([&] { return app->snapshot().pinErr == "Wrong PIN — try again."; }));
  // A wrong PIN costs neither the link nor the state; the same session may try again.
  EXPECT_EQ(app->state(), kStateWaitingConsent);
  app->submitPin("2468");
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  EXPECT_FALSE(app->snapshot().needPin);
  // The error of the first try must be gone once the right PIN is accepted.
  EXPECT_EQ(app->snapshot().pinErr, "");
  EXPECT_TRUE(logHas(*app, "PIN sent…"));
}

}  // namespace
}  // namespace viewerapp::testing_support
