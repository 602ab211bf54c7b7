// The Keys page of a home with the host inside: the merged key list and its title, warnings and
// empty notes, removal, which row is open, the offline sentence, the one ask for the editor's
// words, the rail — and, with the switch off as in the program, none of it.
#include <algorithm>

#include "keys_page_fixture.h"
#include "viewerapp/home/keys_page.h"

namespace viewerapp::home_page_testing {
namespace {

// Works up from the functions that build rows and their texts to the page drawn in a headless
// home. Page tests fill the fake host's lists, then build the home, bring it online, which reads
// those lists, and open the page. A later change on the host shows only after the lists are read
// again and a frame is drawn. Row buttons go by position in the merged list, while the open row
// goes by key ID. The final test clicks through a home built without the embedded host.
TEST(KeyRows, NumbersFirstThenDevicesWithTheirFallbackNames) {
  zvnPin a, b;
  a.ID = "p1";
  a.Name = " A ";
  b.ID = "p2";
  b.Name = " \t ";
  zvnGrant c, d;
  c.ID = "g1";
  c.Name = "C";
  d.ID = "4839201175";
  d.Name = "  ";
  // Names are trimmed before they are judged empty: " A " becomes "A", a blank number gets a fixed
  // label, and a blank device shows its ID.
  const std::vector<keyRow> rows = keyRows({a, b}, {c, d});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "A");
  EXPECT_EQ(rows[1].name, "Unattended PIN");
  EXPECT_EQ(rows[2].name, "C");
  EXPECT_EQ(rows[3].name, "4839201175");
  EXPECT_EQ(rows[1].endpoint, "/api/pins");
  EXPECT_EQ(rows[3].endpoint, "/api/permissions");
  EXPECT_TRUE(rows[3].device);
  EXPECT_EQ(keysTitle(true, 4), "KEYS \u00b7 4");
  // The flag tells whether the lists could be read; without them the title leaves out the count
  // rather than give a wrong one.
  EXPECT_EQ(keysTitle(false, 4), "KEYS");

  struct Case {
    std::string summary, expiry, lastUsed, line;
    bool accent;
  };
  // Empty parts drop out together with their separator. The accent marks an expiry that is present
  // and is not "never expires", so an empty one stays plain.
  const Case cases[] = {
      {"View only", "never expires", "used today", "View only \u00b7 never expires \u00b7 used today", false},
      {"", "", "used today", "used today", false},
      {"", "until 5 March", "", "until 5 March", true},
      {"View only", "", "", "View only", false},
  };
  for (const Case& c : cases) {
    keyRow row;
    row.summary = c.summary;
    row.expiry = c.expiry;
    row.lastUsed = c.lastUsed;
    EXPECT_EQ(keyDetailLine(row), c.line);
    EXPECT_EQ(keyDetailAccent(row), c.accent) << c.expiry;
  }
}

TEST_F(KeysPageTest, TheListMergesNumbersAndDevicesUnderOneTitle) {
  host_->setResource("/api/pins", Json::array({keyJson("p1", "Anna"), keyJson("p2", " ", Json::array(), "until 5 March")}));
  host_->setResource("/api/permissions", Json::array({keyJson("g1", "Carl"), keyJson("5550001111", "")}));
  makeKeysHome();
  bringOnline();
  openKeys();
  ASSERT_TRUE(shows("KEYS \u00b7 4"));
  // In drawing order: A, B, C, D.
  std::vector<std::string> names;
  // Each match is kept, so a name drawn twice would fail the comparison just as a wrong order
  // would.
  for (const auto& d : drawn()) {
    if (d.kind == OpKind::Text && (d.text == "Anna" || d.text == "Unattended PIN" || d.text == "Carl" ||
                                   d.text == "5550001111"))
      names.push_back(d.text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Unattended PIN", "Carl", "5550001111"}));
  // These keys have no summary or last use, so their detail line is the expiry alone and can be
  // looked up by that text.
  EXPECT_EQ(textOp("never expires")->color, toGx(homeColors.muted));
  EXPECT_EQ(textOp("until 5 March")->color, toGx(homeColors.accent));
  EXPECT_TRUE(shows("DEVICE"));
  EXPECT_TRUE(shows("NUMBER"));
  EXPECT_TRUE(shows("This computer"));
  EXPECT_FALSE(shows("Nothing has been given standing access."));
}

TEST_F(KeysPageTest, AListTheHostDidNotDeliverIsNeverShownAsEmpty) {
  makeKeysHome();
  bringOnline();
  openKeys();
  EXPECT_TRUE(shows("KEYS \u00b7 0"));
  EXPECT_TRUE(shows("Nothing has been given standing access. Every session will be asked for."));
  EXPECT_TRUE(shows("Make a key above when somebody needs to reach this computer without you being asked every time."));
  clickOn(&home_->newKeyBtn);
  frame();
  EXPECT_TRUE(shows("Nothing has been given standing access. Every session will be asked for."));
  EXPECT_FALSE(shows("Make a key above")) << "the composer is open";

  // Only the pins fail here while the permissions still answer. One unread list is enough to
  // replace the count and the empty note with the warning.
  host_->script("GET", "/api/pins", {.status = 503});
  readLists();
  frame();
  EXPECT_FALSE(shows("KEYS \u00b7"));
  EXPECT_TRUE(shows("KEYS"));
  const auto warning = textOp(
      "Could not read what has been granted. This is not the same as nothing being granted \u2014 somebody may still "
      "hold standing access to this machine.");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->color, paletteColor(Role::Error));
  EXPECT_FALSE(shows("Nothing has been given standing access."));
}

TEST_F(KeysPageTest, RemoveSendsEachKindToItsEndpointWithoutAsking) {
  host_->setResource("/api/pins", Json::array({keyJson("p1", "Anna")}));
  host_->setResource("/api/permissions", Json::array({keyJson("g1", "Carl")}));
  makeKeysHome();
  bringOnline();
  openKeys();
  clickOn(&home_->rowRemoveBtns[1]);  // the device
  // The two kinds differ in method as well as path: a device is removed by POST, a number by
  // DELETE, each with the ID in the body.
  EXPECT_EQ(sent("POST", "/api/permissions"), (Json{{"id", "g1"}}));
  EXPECT_EQ(actionNote(), "Key removed.");
  // The test does not call readLists here, so the grants can become empty only if the home reads
  // the lists again by itself after a removal.
  waitFor([&] { return home_->state->frame().grants.empty(); });  // the lists are read again
  frame();
  EXPECT_EQ(textOp("Key removed.")->color, paletteColor(Role::Success));
  EXPECT_TRUE(shows("KEYS \u00b7 1")) << "the lists were read again";

  // With the device gone, Anna's number is the only row left, at index 0.
  clickOn(&home_->rowRemoveBtns[0]);  // the number
  EXPECT_EQ(sent("DELETE", "/api/pins"), (Json{{"id", "p1"}}));

  // A refusal shows under the list in the error colour.
  host_->setResource("/api/pins", Json::array({keyJson("p9", "Gone")}));
  readLists();
  frame();
  host_->script("DELETE", "/api/pins", {.status = 404, .body = "no such key\n"}, 1);
  clearOutcome();
  clickOn(&home_->rowRemoveBtns[0]);
  // Anna's removal was the first DELETE in the record, so the refused one is the second.
  sent("DELETE", "/api/pins", 2);
  waitFor([&] { return !home_->state->frame().actionErr.empty(); });
  frame();
  // The text is taken from the state, so the test checks where and how the error is drawn without
  // fixing its wording.
  const auto err = textOp(home_->state->frame().actionErr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->color, paletteColor(Role::Error));
}

TEST_F(KeysPageTest, OneRowOrTheComposerIsOpenAtATime) {
  host_->setResource("/api/pins", Json::array({keyJson("p1", "Anna"), keyJson("p2", "Bert")}));
  makeKeysHome();
  bringOnline();
  openKeys();
  clickOn(&home_->rowEditBtns[0]);
  frame();
  EXPECT_EQ(home_->openRow, "p1");
  EXPECT_TRUE(shows("What may they do?"));
  clickOn(&home_->rowEditBtns[1]);
  frame();
  EXPECT_EQ(home_->openRow, "p2") << "Edit on B closes A";
  // The sequence number is read before the click, so a draft that arrives quickly still counts as
  // newer.
  const auto draftSeq = home_->state->frame().comp.Seq;
  clickOn(&home_->newKeyBtn);
  // The composer's draft comes from the host in the background and changes its height: point
  // at the rows below only once it is in.
  waitFor([&] { return home_->state->frame().comp.Seq > draftSeq; });
  frame();
  EXPECT_EQ(home_->openRow, kComposerRow) << "+ New key closes B";
  EXPECT_TRUE(shows("NEW KEY"));
  clickOn(&home_->rowEditBtns[0]);
  frame();
  EXPECT_EQ(home_->openRow, "p1");
  EXPECT_FALSE(shows("NEW KEY"));
  clickOn(&home_->rowFootDone[0]);
  frame();
  EXPECT_EQ(home_->openRow, "");

  // The open row follows its key, not its position.
  clickOn(&home_->rowEditBtns[1]);
  frame();
  // Putting p0 in front moves p2 from index 1 to index 2. An open row kept by position would now
  // be Anna's.
  host_->setResource("/api/pins", Json::array({keyJson("p0", "Zed"), keyJson("p1", "Anna"), keyJson("p2", "Bert")}));
  readLists();
  frame();
  EXPECT_EQ(home_->openRow, "p2");
  const auto done = textOp("Done");
  const auto third = areaOf(&home_->rowEditBtns[2]);
  ASSERT_TRUE(done && third);
  // The open row's Edit control reads Done, so finding that word inside the third control tells
  // which row is open.
  EXPECT_TRUE(third->contains(done->rect.min)) << "Bert's row, now third, is the open one";
}

TEST_F(KeysPageTest, OfflineShowsOnlyTheSentence) {
  host_->setResource("/api/pins", Json::array({keyJson("p1", "Anna")}));
  makeKeysHome();
  bringOnline();
  openKeys();
  // Only the online flag changes and the key stays in the state, so the page has to check the flag
  // before it draws any list.
  home_->state->update([](zvnHomeFields& f) { f.online = false; });
  frame();
  EXPECT_TRUE(shows("Start sharing to see and manage who can reach this computer."));
  EXPECT_FALSE(shows("This computer"));
  EXPECT_FALSE(shows("KEYS"));
  EXPECT_FALSE(shows("Anna"));
  EXPECT_FALSE(shows("ACCESS LEDGER"));
}

TEST_F(KeysPageTest, TheWordsAreAskedOncePerHome) {
  host_->script("GET", "/api/capsentence", {.status = 500, .body = "{"});
  makeKeysHome();
  bringOnline();
  frame();
  // openKeys cannot be used here: it waits for lifetimes to arrive, and this scripted failure
  // never delivers them.
  clickOn(&home_->shareNav);
  clickOn(&home_->keysNav);
  for (int i = 0; i < 20; ++i) frame();
  ASSERT_TRUE(host_->waitForCount("GET", "/api/capsentence", 1, std::chrono::seconds(5)));
  // The pause lets the failed answer reach the home. The frames after it would then bring a second
  // request if wordsAsked were cleared on failure.
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(host_->count("GET", "/api/capsentence"), 1u) << "a failed ask is not repeated";
  EXPECT_TRUE(home_->wordsAsked);
}

TEST_F(KeysPageTest, TheRailNamesTheCombinedProgramAndOffersKeysUnderShare) {
  makeKeysHome();
  bringOnline();
  frame();
  EXPECT_TRUE(shows("ZVN Combo"));
  EXPECT_FALSE(shows("ZVN Viewer"));
  EXPECT_FALSE(areaOf(&home_->keysNav)) << "the Keys entry hangs under a selected Share entry";
  clickOn(&home_->shareNav);
  frame();
  ASSERT_TRUE(areaOf(&home_->keysNav));
  EXPECT_TRUE(shows("Keys"));
}

// The program's build: the same home without the switch, driven through every rail entry and
// every control it draws, never reaches the Keys page nor sends its requests.
TEST_F(KeysPageTest, WithTheSwitchOffNothingOfTheKeysPageExists) {
  host_->setResource("/api/pins", Json::array({keyJson("p1", "Anna")}));
  makeKeysHome(false);
  bringOnline();
  frame();
  // Requests from start-up are dropped, so the checks at the end concern only what the clicking
  // caused.
  host_->clearRecord();
  for (int i = 0; i < 100; ++i) {
    // Click every control the last frame drew, one a frame, round and round.
    const auto areas = harness().areas();
    std::vector<gx::Tag> tags;
    for (const auto& a : areas) {
      // A control can own several areas; keeping each tag once makes the index below step through
      // controls.
      if (a.tag != nullptr && std::find(tags.begin(), tags.end(), a.tag) == tags.end()) tags.push_back(a.tag);
    }
    if (!tags.empty()) (void)harness().clickOn(tags[size_t(i) % tags.size()]);
    frame();
    EXPECT_NE(home_->section, kSectionKeys);
    EXPECT_FALSE(shows("ZVN Combo"));
    EXPECT_FALSE(textOp("Keys"));
    EXPECT_FALSE(areaOf(&home_->keysNav));
  }
  // Requests started by the last clicks need time to reach the host before its record is read.
  std::this_thread::sleep_for(200ms);
  for (const auto& r : host_->requests()) {
    EXPECT_NE(r.path, "/api/capsentence");
    EXPECT_NE(r.path, "/api/folderpick");
    // Reading the key lists with GET remains allowed; what must not appear is a request that
    // changes them.
    EXPECT_FALSE(r.path == "/api/pins" && r.method != "GET") << r.method;
    EXPECT_FALSE(r.path == "/api/permissions" && r.method != "GET") << r.method;
  }
  EXPECT_FALSE(home_->wordsAsked);
  EXPECT_TRUE(shows("ZVN Viewer"));
}

}  // namespace
}  // namespace viewerapp::home_page_testing
