/*
 * Drives the client side of the local host program's HTTP interface against a fake host that
 * records requests and plays scripted replies. One group fetches the status directly and checks
 * decoding, error texts, the time limit and which destinations are allowed. The others go through
 * the state: post, put and del run as background actions that set a note or an error, refresh the
 * lists after a success and redraw last, so tests wait for the redraw count before reading a
 * frame. refreshSettings is called directly and has done its work when it returns.
 */
#include "viewerapp/home/host_api.h"

#include <gtest/gtest.h>

#include "base/net/errors.h"
#include "viewerapp/home/home_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using base::Json;
using fakelocalhost::HttpReply;
using fakelocalhost::jsonReply;
using fakelocalhost::textReply;
using home_testing::eventually;
using home_testing::HomeTest;

// A reply with the body exactly as given, valid JSON or not. With no reason, the errors below
// still show the standard phrase, as in "503 Service Unavailable"; a given reason replaces it.
HttpReply rawReply(int status, std::string body, std::string reason = "") {
  HttpReply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  reply.body = std::move(body);
  return reply;
}

HttpReply delayed(HttpReply reply, base::Duration delay) {
  reply.delay = delay;
  return reply;
}

class HostAPITest : public HomeTest {
 protected:
  // The limit of 800 ms is short so that the timeout test ends quickly, and each call makes a new
  // client, so no connection is carried from one case to the next.
  base::Result<zvnHostStatus> fetch() {
    return fetchZVNHost(base::http::Client(hostClientOptions(800ms)), host_->baseURL());
  }
  // Waits for the action's redraw, which comes last.
  void waitForAction(int redraws = 1) {
    // A failed ASSERT leaves only this helper; the failure is recorded and the calling test goes
    // on. The count is a minimum, so a test with several actions passes the running total.
    ASSERT_TRUE(eventually([&] { return invalidations_.load() >= redraws; }, 10s));
  }
  // The paths requested after the first request of method and path.
  std::vector<std::string> requestedAfter(const std::string& method, const std::string& path) {
    std::vector<std::string> out;
    bool seen = false;
    for (const auto& request : host_->requests()) {
      // seen is looked at before it is set, so the matching request itself is left out and the
      // list starts with the one after it.
      if (seen) out.push_back(request.method + " " + request.path);
      if (request.method == method && request.path == path) seen = true;
    }
    return out;
  }
};

TEST_F(HostAPITest, StatusDecodesEveryField) {
  host_->setResource("/api/status", Json{{"version", "3.1.0"},
                                         {"ID", "4839201175"},  // any letter case
                                         {"name", "desk"},
                                         {"viewers", 2},
                                         {"pinSet", true},
                                         {"share", {{"state", "off"}, {"text", "Off."}, {"reason", "Why."}}},
                                         {"shareSwitch", true},
                                         {"sharing", false},
                                         {"warnings", {"w1", "w2"}},
                                         {"relayToday", "1.2 MB"},
                                         {"inControl", "ann"},
                                         {"bytesUp", 18446744073709551615ULL},
                                         {"grantSaved", true},
                                         {"direct_bytes", 5},
                                         {"relay_bytes", 6},
                                         {"pinFails", 3},
                                         {"receipt", "Saved."},
                                         {"unknown", {1, 2}}});
  auto status = fetch();
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(status->ID, "4839201175");
  EXPECT_EQ(status->Viewers, 2);
  // The share state "off" is what makes bad() true here, while the sharing flag is a separate
  // field.
  EXPECT_TRUE(status->Share.bad());
  EXPECT_EQ(status->Share.Reason, "Why.");
  EXPECT_EQ(status->Warnings, (std::vector<std::string>{"w1", "w2"}));
  // This is 2^64 - 1, the largest unsigned 64-bit value. A decoder that went through a signed
  // integer or a double could not return it exactly.
  EXPECT_EQ(status->BytesUp, 18446744073709551615ULL);
  EXPECT_EQ(status->DirectBytes, 5u);
  EXPECT_EQ(status->RelayBytes, 6u);
  EXPECT_EQ(status->PinFails, 3);
  EXPECT_EQ(status->Receipt, "Saved.");
  EXPECT_TRUE(status->GrantSaved);
  EXPECT_FALSE(status->Sharing);
}

// Only a 200 whose body decodes counts as a status: 204 fails although it is a success code, and
// so do an array, a number where text belongs, and negative counts.
TEST_F(HostAPITest, StatusFailures) {
  const struct {
    HttpReply reply;
    const char* error;  // exact text, or nullptr for a decoding error
  } cases[] = {
      {textReply(500, "boom"), "host status: 500 Internal Server Error"},
      {rawReply(503, "{}"), "host status: 503 Service Unavailable"},
      {rawReply(503, "{}", "Warming Up"), "host status: 503 Warming Up"},
      {rawReply(204, ""), "host status: 204 No Content"},
      {rawReply(200, "not json"), nullptr},
      {rawReply(200, R"({"version": 3})"), nullptr},
      {rawReply(200, R"([1,2])"), nullptr},
      {rawReply(200, R"({"viewers": -1, "bytesUp": -1})"), nullptr},
  };
  for (const auto& c : cases) {
    // Drops the script of the case before, so each fetch meets just its own reply.
    host_->clearScripts();
    host_->script("GET", "/api/status", c.reply);
    auto status = fetch();
    ASSERT_FALSE(status) << c.reply.body;
    if (c.error != nullptr) {
      EXPECT_EQ(status.error().text(), c.error);
    }
  }
}

TEST_F(HostAPITest, StatusTransportErrorsAndTheTimeLimit) {
  // A port nobody listens on gives a refused connection, so the failure comes from the transport
  // and not from an HTTP status.
  const std::string gone = "http://127.0.0.1:" + std::to_string(home_testing::unusedLoopbackPort());
  EXPECT_FALSE(fetchZVNHost(base::http::Client(hostClientOptions(800ms)), gone));

  host_->script("GET", "/api/status", delayed(jsonReply(Json::object()), 3s));
  const auto start = std::chrono::steady_clock::now();
  auto status = fetch();
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is(base::net::kErrTimeout)) << status.error().text();
  // The reply would come after 3 s and the client's limit is 800 ms. Ending before 2.5 s shows
  // that the client gave up by itself and did not wait for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST_F(HostAPITest, TheHostAPIIsNeverReachedThroughAProxyNorOffThisMachine) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(home_testing::unusedLoopbackPort());
  // Both proxy variables point at a dead port, and no_proxy is removed so that nothing exempts
  // loopback. If the client used the proxy, the fetch below could not succeed.
  testsupport::ScopedEnv httpProxy("http_proxy", proxy), allProxy("ALL_PROXY", proxy), noProxy("no_proxy", std::nullopt);
  EXPECT_TRUE(fetch());
  EXPECT_EQ(host_->count("GET", "/api/status"), 1u);

  // An address on another network, a public name and even "localhost." with its trailing dot are
  // turned down with the same refusal, which is a different error from a failed connection.
  for (const char* base : {"http://10.255.255.1:9150", "http://example.com:9150", "http://localhost.:9150"}) {
    auto status = fetchZVNHost(base::http::Client(hostClientOptions(800ms)), base);
    ASSERT_FALSE(status) << base;
    EXPECT_TRUE(status.error().is(base::http::kErrRefusedDestination)) << status.error().text();
  }
}

TEST_F(HostAPITest, PostSucceedsWith204AndRefreshesEveryList) {
  host_->setResource("/api/sessions", Json::array({Json{{"id", 7}, {"who", "ann"}, {"transport", "relay"}, {"seconds", 5}}}));
  zvnHomeState& state = makeState();
  state.update([](zvnHomeFields& f) { f.actionErr = "old error"; });
  state.post("/api/kick", Json{{"id", 7}, {"block", false}}, "Session ended.");
  // The redraw is the action's last step, so once it is counted the note is set and the nine list
  // requests checked below have been made.
  waitForAction();
  const zvnFrameSnap fs = state.frame();
  EXPECT_EQ(fs.actionNote, "Session ended.");
  EXPECT_EQ(fs.actionErr, "");
  EXPECT_TRUE(fs.sessions.empty());  // fetched again after the kick
  const auto requests = host_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].contentType, "application/json");
  EXPECT_EQ(requests[0].body, R"({"block":false,"id":7})");  // members in alphabetical order
  EXPECT_EQ(requestedAfter("POST", "/api/kick"),
            (std::vector<std::string>{"GET /api/sessions", "GET /api/chat", "GET /api/permissions", "GET /api/access-log",
                                      "GET /api/pins", "GET /api/e2e", "GET /api/service", "GET /api/menuentry",
                                      "GET /api/autostart"}));
  // One redraw covers the action and its whole refresh; the lists do not ask for their own.
  EXPECT_EQ(invalidations_.load(), 1);
}

// POST and DELETE report the status line, while PUT shows the host's own words with the outer
// white space cut. A blank PUT body falls back to "the host refused: 409 Conflict", and a body of
// 600 characters is cut to 512.
TEST_F(HostAPITest, RefusedOrFailedActionsSetTheErrorAndSkipTheRefresh) {
  const struct {
    const char* method;
    HttpReply reply;
    std::string error;
  } cases[] = {
      {"POST", textReply(409, "taken"), "host returned 409 Conflict"},
      {"POST", rawReply(500, "{}", "Broken Host"), "host returned 500 Broken Host"},
      {"DELETE", textReply(404, "no"), "host returned 404 Not Found"},
      {"PUT", textReply(400, "  no such key \n"), "no such key"},
      {"PUT", textReply(400, ""), "the host refused: 400 Bad Request"},
      {"PUT", textReply(409, " \r\n\t "), "the host refused: 409 Conflict"},
      {"PUT", textReply(400, std::string(600, 'x')), std::string(512, 'x')},
  };
  for (const auto& c : cases) {
    host_->clearScripts();
    // The record is emptied for each case because the checks below expect exactly one request and
    // read it at index 0.
    host_->clearRecord();
    host_->script(c.method, "/api/pins", c.reply);
    invalidations_ = 0;
    zvnHomeState& state = makeState();
    // The old note is there to show that a failed action removes it as well as setting the error.
    state.update([](zvnHomeFields& f) { f.actionNote = "old note"; });
    const Json body{{"id", "p1"}};
    if (std::string(c.method) == "POST") state.post("/api/pins", body, "Saved.");
    if (std::string(c.method) == "PUT") state.put("/api/pins", body, "Saved.");
    if (std::string(c.method) == "DELETE") state.del("/api/pins", body, "Saved.");
    waitForAction();
    EXPECT_EQ(state.frame().actionErr, c.error) << c.method;
    EXPECT_EQ(state.frame().actionNote, "");
    EXPECT_EQ(host_->requests().size(), 1u) << "no refresh after a refusal";
    EXPECT_EQ(host_->requests()[0].method, c.method);
    EXPECT_EQ(host_->requests()[0].body, R"({"id":"p1"})");
  }
}

TEST_F(HostAPITest, ActionTransportFailuresAndTimeoutsShowTheirOwnText) {
  host_->script("POST", "/api/share", delayed(jsonReply(Json(), 204), 5s));
  zvnHomeState& state = makeState();
  state.post("/api/share", Json{{"on", true}}, "Sharing again.");
  waitForAction();
  // The host holds its answer for 5 s, longer than an action waits, so the error is the client's
  // own timeout text and not something the host said.
  EXPECT_NE(state.frame().actionErr.find("i/o timeout"), std::string::npos) << state.frame().actionErr;
  EXPECT_EQ(state.frame().actionNote, "");

  host_->stop();
  state.post("/api/share", Json{{"on", true}}, "Sharing again.");
  // The counter still holds the first action's redraw, so the second action is finished when it
  // reaches 2.
  waitForAction(2);
  EXPECT_NE(state.frame().actionErr.find("Post \"" + host_->baseURL()), std::string::npos) << state.frame().actionErr;
}

// A 200 that decodes replaces the list, and a 503 empties it and marks it unknown. Any other
// outcome here, a 500, broken JSON, a wrong type or a timeout, leaves the old list and its known
// mark as they were.
TEST_F(HostAPITest, RefreshOfKeyListsTable) {
  zvnPin oldPin;
  oldPin.ID = "old";
  const struct {
    const char* name;
    HttpReply reply;
    bool replaced;
    bool known;  // after the refresh
  } cases[] = {
      {"200", jsonReply(Json::array({Json{{"id", "new"}, {"caps", Json::array({Json{{"key", "view"}, {"on", true}}})}}})), true, true},
      {"503", textReply(503, "cannot tell"), true, false},
      {"500", jsonReply(Json::array(), 500), false, true},
      {"invalid JSON", rawReply(200, "[{"), false, true},
      {"wrong type", rawReply(200, R"([{"id": 5}])"), false, true},
      {"timeout", delayed(jsonReply(Json::array()), 3s), false, true},
  };
  for (const auto& c : cases) {
    host_->clearScripts();
    host_->script("GET", "/api/pins", c.reply);
    zvnHomeState& state = makeState();
    state.update([&](zvnHomeFields& f) {
      f.pins = {oldPin};
      f.pinsKnown = true;
    });
    // The two flags pick the groups: the first asks for sessions and chat, the second for the
    // settings lists, which include the pins. The call runs on this thread, so the frame can be
    // read straight after it.
    state.refreshSettings(state.pollClient(), false, true);
    const zvnFrameSnap fs = state.frame();
    EXPECT_EQ(fs.pinsKnown, c.known) << c.name;
    if (!c.replaced) {
      EXPECT_EQ(fs.pins, std::vector<zvnPin>{oldPin}) << c.name;
    } else if (c.known) {
      ASSERT_EQ(fs.pins.size(), 1u) << c.name;
      EXPECT_EQ(fs.pins[0].ID, "new");
      EXPECT_TRUE(fs.pins[0].Caps[0].On);
    } else {
      EXPECT_TRUE(fs.pins.empty()) << c.name;
    }
  }
}

TEST_F(HostAPITest, RefreshTakesListsWhateverTheStatusAndNeverRedraws) {
  // Sent with a 500 and still taken, because for this list only the body has to decode. The key
  // lists in the table above treat the same status as a failure.
  host_->script("GET", "/api/sessions", jsonReply(Json::array({Json{{"id", 3}, {"who", "bob"}, {"transport", "direct"}}}), 500));
  host_->script("GET", "/api/chat", rawReply(200, "{oops"));
  host_->script("GET", "/api/service", jsonReply(Json{{"supported", true}, {"installed", true}, {"running", true}}, 404));
  host_->setResource("/api/e2e", Json{{"custom", true}});
  host_->setResource("/api/menuentry", Json{{"supported", true}, {"installed", true}});
  host_->setResource("/api/autostart", Json{{"supported", true}, {"asked", true}});
  host_->setResource("/api/access-log", Json{{"rows", Json::array({Json{{"kind", "open"}, {"at", 5}, {"viewer", {{"name", "ann"}}}}})},
                                             {"days", 30}});
  host_->setResource("/api/permissions", Json::array({Json{{"id", "g1"}, {"summary", "All"}, {"created", 9}}}));
  zvnHomeState& state = makeState();
  const zvnHostChat chat{4, {{"ann", "hi", 1, true}}};
  state.update([&](zvnHomeFields& f) { f.chat = chat; });

  state.refreshSettings(state.pollClient(), true, false);
  EXPECT_EQ(host_->requests().size(), 2u);  // fast only: sessions and chat
  zvnFrameSnap fs = state.frame();
  ASSERT_EQ(fs.sessions.size(), 1u);
  EXPECT_EQ(fs.sessions[0].Who, "bob");
  // The chat put in by hand survives the broken body "{oops": a failed decode neither clears it
  // nor touches its version.
  EXPECT_EQ(fs.chat, chat);  // an answer that does not decode changes nothing

  state.refreshSettings(state.pollClient(), false, true);
  fs = state.frame();
  EXPECT_TRUE(fs.e2eCustom);
  // This answer came with a 404, so the status is ignored here too.
  EXPECT_TRUE(fs.service.Running);
  EXPECT_TRUE(fs.menu.Installed);
  EXPECT_TRUE(fs.autostart.Asked);
  ASSERT_EQ(fs.access.size(), 1u);
  EXPECT_EQ(fs.access[0].Viewer.Name, "ann");
  EXPECT_TRUE(fs.accessKnown);
  ASSERT_EQ(fs.grants.size(), 1u);
  EXPECT_EQ(fs.grants[0].Created, 9);
  EXPECT_TRUE(fs.grantsKnown);
  // Redrawing is left to the caller: after both refreshes the count is still zero.
  EXPECT_EQ(invalidations_.load(), 0);
}

}  // namespace
}  // namespace viewerapp
