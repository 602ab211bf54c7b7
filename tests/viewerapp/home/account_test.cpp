// The portal account: the requests the viewer sends, every outcome of signing in, signing out,
// the start-up refresh (with a late answer after a sign-out), the reply decoders and the
// nickname sync, each against the fake portal over HTTPS on loopback.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/build_settings.h"
#include "base/json.h"
#include "relay/relay.h"
#include "viewerapp/home/account_client.h"
#include "viewerapp/home/account_fixture.h"
#include "viewerapp/session/nicknames.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using fakeportal::Answer;
using home_testing::AccountTest;
using home_testing::eventually;
using home_testing::unusedLoopbackPort;

// Checks the account code at two levels: the reply decoders are called directly on JSON text, and
// the other tests run a zvnHomeState against the fixture's portal. A script sets the portal's
// answer before the call that needs it. Afterwards the recorded requests are compared with the
// places an account shows up: the frame snapshot, the prefs file and the key given to the relay.
// Sign-in and sign-out are checked as soon as they return, while the start-up refresh runs on a
// task of its own and is waited for with eventually().
constexpr const char* kPassword = " pw secret ";

// [SECTION] Decoders

base::Json json(std::string_view text) { return *base::parseJson(text); }

TEST(AccountReply, NicksKeepOnlyTenDigitIDsWithNamedStrings) {
  // Spaces are removed from an ID before its digits are counted, so "123 456 7891" is kept as
  // 1234567891, while 5 or 11 digits, an address and ten letters are dropped. Names are trimmed
  // too, and one that is blank, a number or null drops its entry.
  const TextMap got = nicksFrom(json(R"({"nicks":{
      "1234567890":" Front desk ", "123 456 7891":"Lab", "12345":"short", "12345678901":"long",
      "10.0.0.5":"address", "1234567892":7, "1234567893":"   ", "1234567894":null, "abcdefghij":"letters"}})"));
  EXPECT_EQ(got, (TextMap{{"1234567890", "Front desk"}, {"1234567891", "Lab"}}));
  // Nicknames that are absent or of the wrong type give an empty map and not an error.
  for (const char* reply : {"{}", R"({"nicks":[]})", R"({"nicks":"x"})"}) EXPECT_TRUE(nicksFrom(json(reply)).empty()) << reply;
}

TEST(AccountReply, AccountOkAndKeyAreReadOnlyWithTheirTypes) {
  // A key inside the account object is ignored; the key is read from the top level of the reply by
  // replyKey().
  const zvnAccount full = accountFrom(json(R"({"account":{"email":"a@b.c","company":"B","key":"no"}})"));
  EXPECT_EQ(full, (zvnAccount{"a@b.c", "", "B"}));
  // A field of the wrong type counts as missing, and the fields beside it are still read.
  EXPECT_EQ(accountFrom(json(R"({"account":{"email":5,"company":"B"}})")), (zvnAccount{"", "", "B"}));
  EXPECT_EQ(accountFrom(json(R"({"account":"a@b.c"})")), zvnAccount{});
  EXPECT_TRUE(replyOK(json(R"({"ok":true})")));
  // Only the JSON value true counts as ok; the string "true" and the number 1 do not.
  for (const char* reply : {R"({"ok":"true"})", R"({"ok":1})", R"({"ok":false})", "{}"})
    EXPECT_FALSE(replyOK(json(reply))) << reply;
  EXPECT_EQ(replyKey(json(R"({"key":"k1"})")), "k1");
  EXPECT_EQ(replyKey(json(R"({"key":12})")), "");
  // A body cut at the cap, or one that is no object, is an empty object.
  EXPECT_EQ(accountReplyObject(R"({"ok":true})", true), base::Json::object());
  EXPECT_EQ(accountReplyObject("[1,2]", false), base::Json::object());
  EXPECT_EQ(accountReplyObject("not json", false), base::Json::object());
}

TEST(AccountReply, MergeLetsThePortalWinAndSendsOnlyLocalIDs) {
  const TextMap local{{"1111111111", "Mine"}, {"2222222222", "Old name"}, {"studio.lan", "Studio"}};
  const TextMap portal{{"2222222222", "Portal name"}, {"3333333333", "Theirs"}};
  // 2222222222 is on both sides and takes the portal's name. 1111111111 is unknown to the portal,
  // so it is also listed for sending. studio.lan is merged but not sent, because it is not a
  // ten-digit ID.
  const mergedNicks got = mergeNicks(local, portal);
  EXPECT_EQ(got.merged, (TextMap{{"1111111111", "Mine"},
                                 {"2222222222", "Portal name"},
                                 {"3333333333", "Theirs"},
                                 {"studio.lan", "Studio"}}));
  EXPECT_EQ(got.localOnly, (TextMap{{"1111111111", "Mine"}}));
}

TEST(AccountReply, TheEndpointComesFromTheBuildSetting) {
  EXPECT_EQ(defaultPortalEndpoint(), std::string("https://") + base::build::kPortalHost + "/portal/api");
  // Scheme, port and path are cut away, and an IPv6 address loses its brackets as well.
  EXPECT_EQ(portalHost("https://portal.zvn.example/portal/api"), "portal.zvn.example");
  EXPECT_EQ(portalHost("https://localhost:4431/portal/api"), "localhost");
  EXPECT_EQ(portalHost("https://[::1]:4431/portal/api"), "::1");
  // An endpoint left empty in the options is filled in from the build setting.
  EXPECT_EQ(withDefaults({}).portalEndpoint, defaultPortalEndpoint());
}

// [SECTION] Sign-in

TEST_F(AccountTest, SignInSendsOneJSONObjectOfStringsAndStoresTheAccount) {
  zvnHomeState& state = makeState();
  portal_->script("login", {.body = R"({"ok":true,"key":"key-A1","account":{"email":"Ann@Example.com","company":"Acme"}})"});
  state.accountSignIn("ann@example.com", kPassword);

  const auto logins = portal_->requests("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].method, "POST");
  EXPECT_EQ(logins[0].path, "/portal/api");
  EXPECT_EQ(logins[0].contentType, "application/json");
  EXPECT_TRUE(logins[0].allStrings) << logins[0].body;
  // The password arrives with its leading and trailing space, and the device field carries this
  // computer's host name.
  EXPECT_EQ(logins[0].fields, (std::map<std::string, std::string>{
                                  {"action", "login"}, {"device", hostName()}, {"email", "ann@example.com"}, {"password", kPassword}}));

  // The portal's spelling of the e-mail replaces the typed one.
  const zvnAccount want{"Ann@Example.com", "key-A1", "Acme"};
  EXPECT_EQ(shownAccount(), want);
  EXPECT_EQ(storedAccount(), want);
  EXPECT_EQ(relayAccount(), "key-A1");
  const zvnFrameSnap fs = state_->frame();
  EXPECT_FALSE(fs.acctBusy);
  EXPECT_EQ(fs.acctErr, "");
  struct stat info {};
  ASSERT_EQ(stat(prefsFile().c_str(), &info), 0);
  // The file holds the account key, so only its owner may read or write it. The mask leaves just
  // the permission bits of the mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  expectNoSecrets({"key-A1", kPassword});
}

TEST_F(AccountTest, SignInEdgesOfASuccessfulReply) {
  struct Case {
    const char* name;
    const char* body;
    zvnAccount want;
  };
  // The wanted values are e-mail, key and company. Without a key the e-mail and company are still
  // stored, but the empty key means signed out. The typed e-mail is used only when the reply has
  // none.
  const Case cases[] = {
      {"no key: still signed out", R"({"ok":true,"account":{"email":"x@y.z","company":"C"}})", {"x@y.z", "", "C"}},
      {"no e-mail: the typed one", R"({"ok":true,"key":"key-B","account":{"company":"C"}})", {"typed@y.z", "key-B", "C"}},
      {"no account at all", R"({"ok":true,"key":"key-C"})", {"typed@y.z", "key-C", ""}},
  };
  // One state goes through all cases, so each reply has to replace the whole account: the last
  // case would fail if the company "C" of the case before it stayed.
  zvnHomeState& state = makeState();
  for (const Case& c : cases) {
    portal_->script("login", {.body = c.body});
    state.accountSignIn("typed@y.z", "pw");
    EXPECT_EQ(shownAccount(), c.want) << c.name;
    EXPECT_EQ(storedAccount(), c.want) << c.name;
  }
  expectNoSecrets({"key-B", "key-C"});
}

TEST_F(AccountTest, EveryFailedSignInShowsItsMessageAndStaysSignedOut) {
  constexpr const char* kDown = "The account service is not available right now.";
  struct Case {
    const char* name;
    Answer answer;
    const char* message;
  };
  // Several failing replies carry a key on purpose. Status 500 with ok and a key is still a
  // failure, and so is a key in a 200 reply without ok or inside an array; none of these keys may
  // be stored. The 70 KiB reply is longer than the client reads.
  const Case cases[] = {
      {"401", {.status = 401, .body = R"({"ok":false})"}, "Wrong e-mail or password."},
      {"429", {.status = 429}, "Too many attempts \u2014 wait fifteen minutes."},
      {"500", {.status = 500, .body = R"({"ok":true,"key":"key-500"})"}, kDown},
      {"200 without ok", {.body = R"({"key":"key-nok"})"}, kDown},
      {"200 ok false", {.body = R"({"ok":false,"key":"key-false"})"}, kDown},
      {"a redirect", {.redirectTo = "https://localhost:1/portal/api"}, kDown},
      {"a 70 KiB reply", {.oversizeBytes = 70 * 1024}, kDown},
      {"not an object", {.body = R"([{"ok":true,"key":"key-array"}])"}, kDown},
      {"not JSON", {.body = "<html>ok</html>"}, kDown},
  };
  zvnHomeState& state = makeState();
  for (const Case& c : cases) {
    portal_->script("login", c.answer);
    state.accountSignIn("ann@example.com", kPassword);
    const zvnFrameSnap fs = state_->frame();
    EXPECT_EQ(fs.acctErr, c.message) << c.name;
    EXPECT_FALSE(fs.acctBusy) << c.name;
    EXPECT_EQ(fs.prefs.Account, zvnAccount{}) << c.name;
    EXPECT_EQ(storedAccount(), zvnAccount{}) << c.name;
  }
  // One login for each case shows that a failure is not tried again.
  EXPECT_EQ(portal_->requests("login").size(), std::size(cases));
  EXPECT_TRUE(relayAccounts() == std::vector<std::string>{""});  // only the start's empty key
  expectNoSecrets({kPassword, "key-500", "key-nok", "key-false", "key-array"});
}

TEST_F(AccountTest, APortalThatCannotBeTrustedOrReachedIsCouldNotReach) {
  testsupport::TempDir otherPki;
  // This portal is reached as localhost, but its certificate names only elsewhere.test. Its own CA
  // file is used in the case below, so the name is the one thing that does not match.
  auto stranger = fakeportal::FakePortal::start(otherPki.path(), {.dnsNames = {"elsewhere.test"}, .ipAddresses = {}});
  ASSERT_TRUE(stranger) << stranger.error().text();
  struct Case {
    const char* name;
    std::string endpoint;
    std::string caFile;
  };
  // Each case breaks one thing: the port, the authority, the name or the scheme. The message is
  // the same for all four and names the host without its port.
  const Case cases[] = {
      {"nothing listens", "https://localhost:" + std::to_string(unusedLoopbackPort()) + "/portal/api",
       portal_->pki().caFile},
      {"a certificate of another authority", portal_->endpoint(), portal_->pki().otherCaFile},
      {"a certificate for another name", (*stranger)->endpoint(), (*stranger)->pki().caFile},
      {"plain http", "http://localhost:" + std::to_string(portal_->port()) + "/portal/api", portal_->pki().caFile},
  };
  // The endpoint and CA file are taken from services_ when a state is made, so each case needs a
  // new state.
  for (const Case& c : cases) {
    services_.portalEndpoint = c.endpoint;
    services_.portalCAFile = c.caFile;
    zvnHomeState& state = makeState();
    state.accountSignIn("ann@example.com", kPassword);
    EXPECT_EQ(state.frame().acctErr, "Could not reach localhost.") << c.name;
    EXPECT_EQ(storedAccount(), zvnAccount{}) << c.name;
  }
  // Neither portal saw a request: the handshake failed first.
  EXPECT_TRUE(portal_->requests().empty());
  EXPECT_TRUE((*stranger)->requests().empty());
  expectNoSecrets({kPassword});
}

TEST_F(AccountTest, ASecondSignInWhileOneRunsIsDropped) {
  zvnHomeState& state = makeState();
  // The delay leaves time to see the first sign-in as busy and to make the second call.
  portal_->script("login", {.body = R"({"ok":true,"key":"key-once"})", .delay = 400ms});
  // accountSignIn() returns only when the sign-in is over, so the first one needs a thread of its
  // own.
  std::thread first([&] { state.accountSignIn("a@b.c", "pw"); });
  ASSERT_TRUE(eventually([&] { return state.frame().acctBusy; }));
  state.accountSignIn("a@b.c", "pw");  // returns at once
  // Still busy here means that the second call did not wait for the first and did not clear its
  // flag.
  EXPECT_TRUE(state.frame().acctBusy);
  first.join();
  EXPECT_EQ(portal_->requests("login").size(), 1u);
  EXPECT_EQ(shownAccount().Key, "key-once");
}

// [SECTION] Sign-out and refresh

TEST_F(AccountTest, SignOutIsLocalFirstThenTellsThePortalEvenWhenItIsDown) {
  // The first round reaches the portal and the second does not. The account has to be gone from
  // the home, the file and the relay in both.
  for (bool portalUp : {true, false}) {
    storeAccount("ann@example.com", "key-out", "Acme");
    // Turns off the start-up refresh, so that no whoami answer can change the account or the
    // message during the test.
    services_.accountRefresh = [](zvnHomeState&, std::stop_token) {};
    if (!portalUp) services_.portalEndpoint = "https://localhost:" + std::to_string(unusedLoopbackPort()) + "/portal/api";
    zvnHomeState& state = makeState();
    state.update([](zvnHomeFields& f) { f.acctErr = "old message"; });
    state.accountSignOut();
    EXPECT_EQ(shownAccount(), zvnAccount{});
    EXPECT_EQ(storedAccount(), zvnAccount{});
    EXPECT_EQ(relayAccount(), "");
    // The old message is cleared, and a portal that is down does not put a new one in its place.
    EXPECT_EQ(state.frame().acctErr, "");
  }
  const auto logouts = portal_->requests("logout");
  // The one logout comes from the first round; it still carries the key, although the key is
  // already removed locally.
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].fields, (std::map<std::string, std::string>{{"action", "logout"}, {"key", "key-out"}}));
  expectNoSecrets({"key-out"});
}

TEST_F(AccountTest, RefreshOutcomes) {
  // No key: no call at all.
  makeState().accountRefresh();
  EXPECT_TRUE(portal_->requests().empty());

  // Revoked: signed out, written, the relay told, and the message.
  storeAccount("ann@example.com", "key-revoked", "Acme");
  // The script has to be there before makeState(), because making a state with a stored key starts
  // the refresh.
  portal_->script("whoami", {.status = 401});
  makeState();
  // The home shows the change first; the file follows on the refresh's task.
  ASSERT_TRUE(eventually([&] { return shownAccount().Key.empty() && storedAccount() == zvnAccount{}; }));
  EXPECT_EQ(state_->frame().acctErr, "Signed out \u2014 this viewer's key was revoked in the portal.");
  EXPECT_EQ(relayAccount(), "");
  const auto whoami = portal_->requests("whoami");
  ASSERT_EQ(whoami.size(), 1u);
  EXPECT_EQ(whoami[0].fields, (std::map<std::string, std::string>{{"action", "whoami"}, {"key", "key-revoked"}}));

  // Ok without an account: the stored e-mail stays, the company empties.
  storeAccount("ann@example.com", "key-ok", "Acme");
  portal_->script("whoami", {.body = R"({"ok":true})"});
  makeState();
  // Waits on the company in the file because that is the value this answer changes; the e-mail and
  // key are the same before and after.
  ASSERT_TRUE(eventually([&] { return storedAccount().Company.empty(); }));
  EXPECT_EQ(storedAccount(), (zvnAccount{"ann@example.com", "key-ok", ""}));

  // Ok with an account but no stored e-mail: the portal's e-mail.
  storeAccount("", "key-mail", "");
  portal_->script("whoami", {.body = R"({"ok":true,"account":{"email":"p@q.r","company":"New"}})"});
  makeState();
  ASSERT_TRUE(eventually([&] { return storedAccount().Company == "New"; }));
  // The key stays the stored one, since a whoami answer only updates the details around it.
  EXPECT_EQ(storedAccount(), (zvnAccount{"p@q.r", "key-mail", "New"}));
  expectNoSecrets({"key-revoked", "key-ok", "key-mail"});
}

TEST_F(AccountTest, ARefreshThatCannotReachThePortalChangesAndRedrawsNothing) {
  storeAccount("ann@example.com", "key-offline", "Acme");
  // Only the direct call below may refresh; one started by makeState() could redraw between the
  // count and the check.
  services_.accountRefresh = [](zvnHomeState&, std::stop_token) {};
  services_.portalEndpoint = "https://localhost:" + std::to_string(unusedLoopbackPort()) + "/portal/api";
  zvnHomeState& state = makeState();
  const std::string before = home_testing::readText(prefsFile());
  // Taken after the state is made, so that redraws from the start are not counted.
  const int redraws = invalidations_.load();
  state.accountRefresh();
  EXPECT_EQ(invalidations_.load(), redraws);
  EXPECT_EQ(home_testing::readText(prefsFile()), before);
  EXPECT_EQ(shownAccount(), (zvnAccount{"ann@example.com", "key-offline", "Acme"}));
  // Being offline does not count as revoked: the relay keeps the key, unlike after a 401.
  EXPECT_EQ(relayAccount(), "key-offline");
}

TEST_F(AccountTest, ALateWhoamiAfterASignOutNeverRevivesTheAccount) {
  storeAccount("ann@example.com", "key-late", "Acme");
  portal_->script("whoami", {.body = R"({"ok":true,"account":{"email":"ann@example.com","company":"Revived"}})",
                             .delay = 2s});
  zvnHomeState& state = makeState();
  // The sign-out must come while the whoami is under way. Without this wait it could come first,
  // and there would be no late answer to test.
  ASSERT_TRUE(portal_->waitForRequests(1, 5s));
  state.accountSignOut();
  // Counted after the sign-out, so its own redraws cannot be mistaken for the late answer.
  const int afterSignOut = invalidations_.load();
  // The refresh redraws once it has handled the answer that came after the sign-out.
  ASSERT_TRUE(eventually([&] { return invalidations_.load() > afterSignOut; }, 10s));
  EXPECT_EQ(portal_->requests("logout").size(), 1u);
  EXPECT_EQ(shownAccount(), zvnAccount{});
  // The state is ended before the file is read, so the file is checked as the state leaves it.
  state_.reset();
  EXPECT_EQ(storedAccount(), zvnAccount{});
  // Searches the whole file, so the key would be found outside the account's own fields too.
  EXPECT_EQ(home_testing::readText(prefsFile()).find("key-late"), std::string::npos);
}

// [SECTION] Nicknames

TEST_F(AccountTest, SignInMergesThePortalsNicknamesAndSendsOnlyLocalIDs) {
  ASSERT_TRUE(viewerPrefs_->savePrefsField([](Prefs& p) {
    p.nicks = {{"1111111111", "Mine"}, {"2222222222", "Local name"}, {"studio.lan", "Studio"}};
  }));
  // The portal writes one ID with spaces; it still has to meet the local 2222222222 and replace
  // its name, not add a second entry.
  portal_->script("login", {.body = R"({"ok":true,"key":"key-N","nicks":{"222 222 2222":"Portal name","3333333333":"Theirs"}})"});
  makeState().accountSignIn("a@b.c", "pw");
  EXPECT_EQ(viewerPrefs_->loadPrefs().nicks, (TextMap{{"1111111111", "Mine"},
                                                      {"2222222222", "Portal name"},
                                                      {"3333333333", "Theirs"},
                                                      {"studio.lan", "Studio"}}));
  EXPECT_EQ(nickFor("222 222 2222", *viewerPrefs_), "Portal name");
  const auto sent = portal_->requests("nick");
  // Of three local names one is sent: the portal already has a name for 2222222222, and studio.lan
  // is not an ID.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fields, (std::map<std::string, std::string>{
                                {"action", "nick"}, {"host", "1111111111"}, {"key", "key-N"}, {"nick", "Mine"}}));
}

TEST_F(AccountTest, TheStartUpRefreshMergesButSendsNothing) {
  ASSERT_TRUE(viewerPrefs_->savePrefsField([](Prefs& p) { p.nicks = {{"1111111111", "Mine"}}; }));
  storeAccount("a@b.c", "key-R", "");
  portal_->script("whoami", {.body = R"({"ok":true,"nicks":{"3333333333":"Theirs"}})"});
  makeState();
  // Two names mean that the merge is done: the local one and the portal's.
  ASSERT_TRUE(eventually([&] { return viewerPrefs_->loadPrefs().nicks.size() == 2; }));
  state_.reset();
  EXPECT_EQ(viewerPrefs_->loadPrefs().nicks, (TextMap{{"1111111111", "Mine"}, {"3333333333", "Theirs"}}));
  // 1111111111 is unknown to the portal and would be sent after a sign-in; the refresh keeps it
  // local.
  EXPECT_TRUE(portal_->requests("nick").empty());
}

TEST_F(AccountTest, ASavedNicknameIsSentOnlyWhileSignedIn) {
  makeState();
  // From here on setNick() passes its changes to this state's portal client.
  bindAccountNickSync(state_->portal());
  struct Unbind {
    // Runs before the fixture drops state_, so the hook does not outlive the client it uses. The
    // relay's key is cleared as well, because it is not part of the state.
    ~Unbind() {
      relay::SetAccount("");
      bindAccountPushNick(nullptr);
    }
  } unbind;

  setNick("Desk", {"4444444444"}, *viewerPrefs_);  // signed out: nothing
  // The sync takes its key from the relay; the state itself has no account in this test.
  relay::SetAccount("key-P");
  // The ID is sent without its spaces, and the address is not sent because it is no ID.
  setNick("Front desk", {"444 444 4444", "10.0.0.5"}, *viewerPrefs_);
  // An empty name is sent like any other, so removing a nickname reaches the portal too.
  setNick("", {"4444444444"}, *viewerPrefs_);
  ASSERT_TRUE(portal_->waitForRequests(2, 10s));
  // Two requests have arrived by now; waiting for the remaining tasks lets a third one show up in
  // the count.
  ASSERT_TRUE(base::waitForBackgroundTasks(10s));
  auto sent = portal_->requests("nick");
  ASSERT_EQ(sent.size(), 2u);
  std::vector<std::string> nicks{sent[0].fields["nick"], sent[1].fields["nick"]};
  // The two sends are background tasks and may arrive in either order, so the names are sorted
  // before comparing.
  std::sort(nicks.begin(), nicks.end());
  EXPECT_EQ(nicks, (std::vector<std::string>{"", "Front desk"}));
  for (const auto& request : sent) {
    EXPECT_EQ(request.fields.at("host"), "4444444444");
    EXPECT_EQ(request.fields.at("key"), "key-P");
  }
  expectNoSecrets({"key-P"});
}

}  // namespace
}  // namespace viewerapp
