// The new-key composer's calls against the fake local host: the opening draft, a new number,
// described choices racing each other, the folder chooser, key creation and its refusals, and the
// editor's words.
#include <string>

#include "home_fixture.h"

namespace viewerapp::home_testing {
namespace {

using base::Json;

// Gives the tests a direct way to the composer inside the shared home state, next to the requests
// the fake host has recorded. Calls on state_ are answered later, so a test waits for a field to
// change before it checks the others.
class ComposerTest : public HomeTest {
 protected:
  // Returns a copy made inside the read callback. Every call takes a new snapshot, so fields that
  // must belong together are checked on one saved copy.
  zvnComposer comp() {
    zvnComposer out;
    state_->read([&](const zvnHomeFields& f) { out = f.comp; });
    return out;
  }
  void setComp(const std::function<void(zvnComposer&)>& change) {
    state_->update([&](zvnHomeFields& f) { change(f.comp); });
  }
  // The body of the last request of method and path, as JSON.
  Json lastBody(const std::string& method, const std::string& path) {
    Json body;
    // Each match overwrites the one before, so the latest request wins. Without a match the result
    // stays a null value.
    for (const auto& r : host_->requests()) {
      if (r.method == method && r.path == path) body = Json::parse(r.body);
    }
    return body;
  }
  // The tests take the host's present draft as a base and change only the fields they are about.
  Json capsentence() { return host_->resource("/api/capsentence"); }
};

TEST_F(ComposerTest, OpeningTakesTheHostsDraftAndKeepsTheViewersCounters) {
  makeState();
  Json draft = capsentence();
  draft["pinError"] = "all numbers are in use";
  draft["pin"] = "";
  host_->setResource("/api/capsentence", draft);
  // Each value seeded here shows a different rule of opening: Seq goes from 5 to 6 and PinSeq from
  // 2 to 3, Created stays 3, Busy is cleared, and the old Err gives way to the draft's pinError.
  setComp([](zvnComposer& c) {
    c.Seq = 5;
    c.PinSeq = 2;
    c.Created = 3;
    c.Busy = true;
    c.Err = "old";
  });
  state_->openComposer();
  // Seq moving on is the sign that the host's draft has been taken over.
  ASSERT_TRUE(eventually([&] { return comp().Seq == 6; }));
  const zvnComposer c = comp();
  EXPECT_EQ(c.PinSeq, 3);
  EXPECT_EQ(c.Created, 3) << "a new opening keeps the count of created keys";
  EXPECT_FALSE(c.Busy);
  EXPECT_EQ(c.Err, "all numbers are in use");
  ASSERT_EQ(c.Levels.size(), 1u);
  EXPECT_EQ(c.Levels[0].Name, "View");
  EXPECT_EQ(c.Sentence, "They can see the screen.");

  // A failed opening only says so.
  host_->script("GET", "/api/capsentence", {.body = "{not json"}, 1);
  // Err already holds the pinError text from the first opening, so the wait is for a different
  // text, not for a non-empty one. Seq staying at 6 shows that the failed answer was not applied,
  // and the earlier sentence remains usable.
  state_->openComposer();
  ASSERT_TRUE(eventually([&] { return comp().Err != "all numbers are in use"; }));
  EXPECT_EQ(comp().Err.rfind("could not ask this machine what a new key should open: ", 0), 0u) << comp().Err;
  EXPECT_EQ(comp().Seq, 6);
  EXPECT_EQ(comp().Sentence, "They can see the screen.");
}

TEST_F(ComposerTest, ANewNumberReplacesOnlyTheNumber) {
  makeState();
  setComp([](zvnComposer& c) {
    c.Pin = "111111";
    c.Caps = {"view", "files"};
    c.Sentence = "mine";
  });
  // The reply carries a different sentence as well as a new number, so a regenerate that copied
  // the whole draft would overwrite "mine" and be caught.
  Json draft = capsentence();
  draft["pin"] = "654321";
  draft["sentence"] = "the host's";
  host_->setResource("/api/capsentence", draft);
  state_->regenerate();
  ASSERT_TRUE(eventually([&] { return comp().PinSeq == 1; }));
  EXPECT_EQ(comp().Pin, "654321");
  EXPECT_EQ(comp().Sentence, "mine");
  EXPECT_EQ(comp().Caps, (std::vector<std::string>{"view", "files"}));

  // After a dropped connection PinSeq must not move either: it counts numbers received, not
  // requests made.
  host_->script("GET", "/api/capsentence", {.dropConnection = true}, 1);
  state_->regenerate();
  ASSERT_TRUE(eventually([&] { return !comp().Err.empty(); }));
  EXPECT_EQ(comp().Err.rfind("could not generate a number: ", 0), 0u) << comp().Err;
  EXPECT_EQ(comp().Pin, "654321") << "the old number stays";
  EXPECT_EQ(comp().PinSeq, 1);
}

// Seq goes up by one for the opening and for each choice: 1 after opening, 2 for "view" and 3 for
// "view" with "control". The answer to the second step arrives when Seq is already 3 and must
// change nothing.
TEST_F(ComposerTest, AChoiceShowsAtOnceAndAnAnswerToAnOlderChoiceIsDropped) {
  makeState();
  state_->openComposer();
  ASSERT_TRUE(eventually([&] { return comp().Seq == 1; }));

  // The first description is slow and describes only "view".
  Json stale = capsentence();
  stale["sentence"] = "stale";
  stale["caps"] = Json::array({"view"});
  host_->script("POST", "/api/capsentence", {.body = stale.dump(), .delay = 400ms}, 1);
  state_->composeCaps({"view"}, "");
  // The first request must have reached the host before the second choice is made. Otherwise the
  // two could arrive in the other order, and the slow scripted reply would go to the wrong one.
  ASSERT_TRUE(host_->waitForCount("POST", "/api/capsentence", 1, 5s));
  state_->composeCaps({"view", "control"}, "/srv/shared");
  {
    // The rows are switched on locally, without waiting for the host, so the switches follow the
    // click even when the description is slow.
    const zvnComposer c = comp();  // before any answer: the choice itself
    EXPECT_EQ(c.Caps, (std::vector<std::string>{"view", "control"}));
    EXPECT_EQ(c.Folder, "/srv/shared");
    ASSERT_EQ(c.Rows.size(), 2u);
    EXPECT_TRUE(c.Rows[0].On);
    EXPECT_TRUE(c.Rows[1].On);
  }
  ASSERT_TRUE(host_->waitForCount("POST", "/api/capsentence", 2, 5s));
  EXPECT_EQ(lastBody("POST", "/api/capsentence"), (Json{{"caps", {"view", "control"}}, {"folder", "/srv/shared"}}));
  ASSERT_TRUE(eventually([&] { return comp().Sentence == "They can see the screen."; }));
  // That something does not happen can only be checked by waiting. 700 ms is well beyond the 400
  // ms delay, so the stale answer has had time to come in.
  std::this_thread::sleep_for(700ms);  // past the slow answer
  EXPECT_EQ(comp().Sentence, "They can see the screen.");
  EXPECT_EQ(comp().Caps, (std::vector<std::string>{"view", "control"}));
  EXPECT_EQ(comp().Seq, 3);

  // A failed description keeps the choice and says why; nothing chosen goes out as [].
  host_->script("POST", "/api/capsentence", {.status = 500, .body = "{"}, 1);
  state_->composeCaps({}, "");
  ASSERT_TRUE(eventually([&] { return !comp().Err.empty(); }));
  EXPECT_EQ(comp().Err.rfind("could not read back what this key would open: ", 0), 0u) << comp().Err;
  EXPECT_TRUE(comp().Caps.empty());
  // The empty list has to go out as an array, not as null or a missing field.
  EXPECT_EQ(lastBody("POST", "/api/capsentence")["caps"], Json::array());
}

TEST_F(ComposerTest, FolderPickWaitsForTheHostAndChangesNothingWithoutAPick) {
  // The default wait is five minutes because a person has to answer the chooser on the host.
  EXPECT_EQ(zvnHomeTimings{}.folderPickTimeout, std::chrono::seconds(300));
  makeState();
  setComp([](zvnComposer& c) { c.Folder = "/old"; });
  state_->pickComposerFolder({"files"});
  ASSERT_TRUE(eventually([&] { return host_->count("GET", "/api/folderpick") == 1 && !comp().Busy; }));
  // Leaves time for a wrongly sent description to show up before the count is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(comp().Folder, "/old");
  EXPECT_EQ(host_->count("POST", "/api/capsentence"), 0u) << "no pick, no description";

  host_->setResource("/api/folderpick", Json{{"ok", true}, {"folder", "/home/ann/Shared"}});
  state_->pickComposerFolder({"files", "view"});
  // A pick is passed on as a new choice: the capabilities given to pickComposerFolder go out in
  // the same order, together with the folder the host returned.
  ASSERT_TRUE(host_->waitForCount("POST", "/api/capsentence", 1, 5s));
  EXPECT_EQ(lastBody("POST", "/api/capsentence"),
            (Json{{"caps", {"files", "view"}}, {"folder", "/home/ann/Shared"}}));
  // The host's description of that choice (its rows) arrives before the next pick.
  ASSERT_TRUE(eventually([&] { return comp().Folder == "/home/ann/Shared" && comp().Rows.size() == 2; }));

  // The host's own words are shown with surrounding white space trimmed and no prefix, and Busy
  // must be released on failure too, or the composer would stay locked.
  host_->script("GET", "/api/folderpick", {.status = 409, .body = "  a chooser is already open \n"}, 1);
  state_->pickComposerFolder({"files"});
  ASSERT_TRUE(eventually([&] { return !comp().Err.empty(); }));
  EXPECT_EQ(comp().Err, "a chooser is already open");
  EXPECT_FALSE(comp().Busy);
}

// Busy is set before pickComposerFolder returns, so the two calls that follow find it set and
// return without a request. They are dropped, not queued: even after the slow pick has ended, the
// host has seen one pick and no creation.
TEST_F(ComposerTest, BusyLetsOnlyTheFirstOfAPickAndACreationRun) {
  makeState();
  host_->script("GET", "/api/folderpick", {.body = R"({"ok":false,"folder":""})", .delay = 400ms}, 1);
  state_->pickComposerFolder({"files"});
  EXPECT_TRUE(comp().Busy);
  state_->createKey("Ann", "123456", {}, 0, "", false, "");
  state_->pickComposerFolder({"files"});
  ASSERT_TRUE(eventually([&] { return !comp().Busy; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host_->count("GET", "/api/folderpick"), 1u);
  EXPECT_EQ(host_->count("POST", "/api/pins"), 0u);
}

// An empty body falls back to the status code and its reason. A body with text is shown as the
// host wrote it, but trimmed and capped.
TEST_F(ComposerTest, CreationRefusalsAreTheHostsWords) {
  makeState();
  struct Case {
    fakelocalhost::HttpReply reply;
    std::string err;
  };
  // Two spaces and 598 letters make 600 bytes. The expected 510 letters fit a cut at 512 bytes
  // made before the trim: 512 less the two spaces. Trimming first would leave 512.
  const std::string longBody = "  " + std::string(598, 'x');
  const Case cases[] = {
      {{.status = 409, .body = ""}, "the host refused: 409 Conflict"},
      {{.status = 403, .body = longBody}, std::string(510, 'x')},
      {{.status = 400, .body = "that number is taken\n"}, "that number is taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err.substr(0, 30));
    host_->script("POST", "/api/pins", c.reply, 1);
    state_->createKey("Ann", "123456", {"view"}, 0, "", false, "");
    ASSERT_TRUE(eventually([&] { return !comp().Busy && !comp().Err.empty(); }));
    EXPECT_EQ(comp().Err, c.err);
    EXPECT_EQ(comp().Created, 0);
    // The wait above takes a non-empty Err as the sign of a refusal, so each case has to start
    // with an empty one.
    setComp([](zvnComposer& comp) { comp.Err.clear(); });
  }
  // No refusal may leave behind the note that announces a created key.
  state_->read([](const zvnHomeFields& f) { EXPECT_TRUE(f.actionNote.empty()); });
}

TEST_F(ComposerTest, ACreatedKeyIsSentWholeCountedAndListed) {
  makeState();
  // An older failure is planted to show that a successful creation clears it, so the note and an
  // outdated error never stand together.
  state_->update([](zvnHomeFields& f) { f.actionErr = "an older failure"; });
  state_->createKey("Ann from support", "482913", {}, 0, "", false, "");
  ASSERT_TRUE(eventually([&] { return comp().Created == 1; }));
  EXPECT_EQ(lastBody("POST", "/api/pins"), (Json{{"caps", Json::array()},
                                                  {"days", 0},
                                                  {"folder", ""},
                                                  {"name", "Ann from support"},
                                                  {"once", false},
                                                  {"pin", "482913"}}))
      << "no end, no \"until\"";
  // Created can go up before the lists have been read again, so the new entry gets a wait of its
  // own.
  ASSERT_TRUE(eventually([&] {
    bool listed = false;
    state_->read([&](const zvnHomeFields& f) { listed = f.pins.size() == 1 && f.pinsKnown; });
    return listed;
  })) << "the lists are read again";
  state_->read([](const zvnHomeFields& f) {
    EXPECT_EQ(f.actionNote, "Key created. Give the number to the person who needs it \u2014 it is not shown again.");
    EXPECT_TRUE(f.actionErr.empty());
  });
  EXPECT_TRUE(comp().Err.empty());

  // Here days and until are both given and both go out unchanged: createKey does not choose
  // between them. That is left to the caller, and the page sends 0 days with a dated end.
  state_->createKey("Bo", "111", {"view", "files"}, 7, "/srv", true, "2027-03-05T09:30");
  ASSERT_TRUE(eventually([&] { return comp().Created == 2; }));
  EXPECT_EQ(lastBody("POST", "/api/pins"), (Json{{"caps", {"view", "files"}},
                                                  {"days", 7},
                                                  {"folder", "/srv"},
                                                  {"name", "Bo"},
                                                  {"once", true},
                                                  {"pin", "111"},
                                                  {"until", "2027-03-05T09:30"}}));
}

// fetchGrantWords gets the same draft from the host as an opening does, but takes only the wording
// from it. Touching Pin, PinSeq or Seq would disturb a composer that is already in use.
TEST_F(ComposerTest, GrantWordsFillLevelsAndLivesOnly) {
  makeState();
  setComp([](zvnComposer& c) {
    c.Pin = "999";
    c.PinSeq = 4;
    c.Seq = 7;
  });
  state_->fetchGrantWords();
  ASSERT_TRUE(eventually([&] { return !comp().Lives.empty(); }));
  EXPECT_EQ(comp().Levels.size(), 1u);
  EXPECT_EQ(comp().Custom, "Custom");
  EXPECT_EQ(comp().Pin, "999");
  EXPECT_EQ(comp().PinSeq, 4);
  EXPECT_EQ(comp().Seq, 7);

  // Lives is emptied so that its return marks the end of the second fetch. Custom is filled only
  // while it is empty, so "Own choice" survives although the host sends its own word again.
  setComp([](zvnComposer& c) {
    c.Custom = "Own choice";
    c.Lives.clear();
  });
  state_->fetchGrantWords();
  ASSERT_TRUE(eventually([&] { return !comp().Lives.empty(); }));
  EXPECT_EQ(comp().Custom, "Own choice") << "kept while it has one";

  // A failure is quiet.
  const int before = invalidations_.load();
  host_->script("GET", "/api/capsentence", {.status = 500, .body = "{"}, 1);
  state_->fetchGrantWords();
  // Two fetches came before, so the failing one is the third. The pause after it gives the failure
  // time to be handled.
  ASSERT_TRUE(host_->waitForCount("GET", "/api/capsentence", 3, 5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(invalidations_.load(), before);
  EXPECT_TRUE(comp().Err.empty());
}

}  // namespace
}  // namespace viewerapp::home_testing
