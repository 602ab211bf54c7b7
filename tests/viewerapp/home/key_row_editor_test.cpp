// The row editor of an open key: which level and lifetime it shows as selected, and every change
// it sends — levels, switches, lifetimes, the day stepper at its bounds, a picked date — to the
// endpoint of the key's kind.
#include <cstdlib>
#include <ctime>

#include "keys_page_fixture.h"
#include "uikit/date_picker.h"
#include "viewerapp/home/keys_page.h"

namespace viewerapp::home_page_testing {
namespace {

// Tests the row editor's pure helpers on hand-built values, then drives the drawn editor against
// the in-process host. A drawn test sets the host's lists before openRow, which reads them, opens
// the page and clicks Edit. Its changes then go through change, which ties one click to one new
// request and to the note that follows it. Button arrays are indexed by position in the merged
// list, pins before devices, while the open row is remembered by key ID.
zvnLife life(std::string name, bool once, int64_t days, bool date) {
  zvnLife l;
  l.Name = std::move(name);
  l.Once = once;
  l.Days = days;
  l.Date = date;
  return l;
}

TEST(KeyLifeIndex, ExpiryWordsPickTheFirstMatchingLifetime) {
  // The cases below name positions in this list. The first entry is dated but also has one day, so
  // "until 5 March 2027 09:30" must pass over it and stop at index 2, ahead of the other
  // day-counting entry at index 4.
  const std::vector<zvnLife> lives = {life("Until…", false, 1, true), life("Once", true, 0, false),
                                      life("A week", false, 7, false), life("Forever", false, 0, false),
                                      life("A day", false, 1, false)};
  struct Case {
    const char* expiry;
    bool dateChosen;
    int want;
  };
  const Case cases[] = {
      {"one use", false, 1},
      {"one use, not used yet", false, 1},
      {"never expires", false, 3},
      {"never expires.", false, -1},
      {"until 5 March 2027 09:30", false, 2},  // the first with days, though a dated one comes first
      {"until tomorrow", true, 0},            // a date being chosen wins
      {"never expires", true, 0},
      {"", false, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(keyLifeIndex(c.expiry, lives, c.dateChosen), c.want) << c.expiry;
  // While a date is being chosen the expiry words are not used as a fallback: without a dated
  // lifetime nothing is selected.
  EXPECT_EQ(keyLifeIndex("until x", {life("Forever", false, 0, false)}, true), -1) << "no dated lifetime to choose";
}

TEST(KeyLevelIndex, ExactSetsInAnyOrder) {
  auto cap = [](std::string key, bool on) {
    zvnCap c;
    c.Key = std::move(key);
    c.On = on;
    return c;
  };
  auto level = [](std::vector<std::string> caps) {
    zvnLevel l;
    l.Caps = std::move(caps);
    return l;
  };
  const std::vector<zvnLevel> levels = {level({"view"}), level({"control", "view"}), level({"view", "control", "files"})};
  EXPECT_EQ(keyLevelIndex({cap("view", true), cap("control", true)}, levels), 1);
  // Only capabilities that are on count, so view on and control off is the set of level 0. The two
  // cases after this one show that neither a superset nor a subset of a level selects it.
  EXPECT_EQ(keyLevelIndex({cap("view", true), cap("control", false)}, levels), 0);
  EXPECT_EQ(keyLevelIndex({cap("view", true), cap("control", true), cap("files", true), cap("chat", true)}, levels), -1);
  EXPECT_EQ(keyLevelIndex({cap("files", true)}, levels), -1);
  EXPECT_EQ(keyLevelIndex({}, {level({})}), 0);
  EXPECT_EQ(proofLine(true), "a device that was let in");
  EXPECT_EQ(proofLine(false), "a number they type");

  // Two capabilities sharing a key flip together.
  EXPECT_EQ(flippedCaps({cap("files", true), cap("view", true), cap("files", true)}, 2),
            (std::vector<std::string>{"view"}));
  EXPECT_EQ(flippedCaps({cap("view", true)}, 0), std::vector<std::string>{});
  // An empty list must stay a JSON array, because turning off the last switch sends it as the
  // key's caps.
  EXPECT_EQ(textList({}), Json::array());
}

TEST(FolderOfRow, DevicesFirstThenNumbers) {
  // Both kinds share the ID "k", so only the search order can decide which folder comes back.
  zvnGrant g;
  g.ID = "k";
  g.Folder = "/grant";
  zvnPin p;
  p.ID = "k";
  p.Folder = "/pin";
  EXPECT_EQ(folderOfRow("k", {g}, {p}), "/grant");
  EXPECT_EQ(folderOfRow("k", {}, {p}), "/pin");
  EXPECT_EQ(folderOfRow("x", {g}, {p}), "");
}

class RowEditorTest : public KeysPageTest {
 protected:
  RowEditorTest() {
    // The old value is copied before setenv, which may overwrite the text getenv points to. One
    // fixed zone then keeps local dates the same on every machine.
    if (const char* tz = std::getenv("TZ")) oldTZ_ = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // Tests address these words by position: level 1 is Help, and lifetimes 0 to 3 are Once, A
    // Week, Forever and Until. In keyLifeBtns the stepper's minus and plus follow at 4 and 5.
    setWords(Json::array({Json{{"name", "Watch"}, {"detail", "See only"}, {"caps", {"view"}}},
                          Json{{"name", "Help"}, {"detail", "Drive"}, {"caps", {"view", "control"}}}}),
             Json::array({Json{{"name", "Once"}, {"detail", "One use"}, {"once", true}, {"days", 0}, {"date", false}},
                          Json{{"name", "A Week"}, {"detail", "Seven days"}, {"once", false}, {"days", 7}, {"date", false}},
                          Json{{"name", "Forever"}, {"detail", "Until removed"}, {"once", false}, {"days", 0}, {"date", false}},
                          Json{{"name", "Until"}, {"detail", "A date"}, {"once", false}, {"days", 1}, {"date", true}}}));
    host_->setResource("/api/pins", Json::array({keyJson("p1", "Anna", Json::array({capJson("view", true), capJson("control", false)}),
                                                         "never expires", "/srv/share")}));
    host_->setResource("/api/permissions", Json::array({keyJson("g1", "Carl", Json::array({capJson("view", true)}))}));
  }
  ~RowEditorTest() override {
    // The home ends first, so none of its tasks can read the zone while setenv and tzset change
    // it.
    home_.reset();
    if (oldTZ_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", oldTZ_.c_str(), 1);
    }
    ::tzset();
  }
  // The last frame draws the opened editor; its controls can be clicked only after they have been
  // drawn once.
  void openRow(size_t j) {
    makeKeysHome();
    bringOnline();
    openKeys();
    clickOn(&home_->rowEditBtns[j]);
    frame();
  }
  // Clicks, then waits for the request and its note, which it returns.
  std::string change(gx::Tag tag, const std::string& method, const std::string& path, Json want) {
    // The host's record keeps growing within a test, so the wait is for one request more than
    // before the click. The old outcome is cleared as well, or actionNote would return the
    // previous change's note at once.
    const size_t before = host_->count(method, path);
    clearOutcome();
    clickOn(tag);
    EXPECT_EQ(sent(method, path, before + 1), want);
    const std::string note = actionNote();
    frame();
    return note;
  }
  std::string oldTZ_;
};

TEST_F(RowEditorTest, ALevelKeepsTheKeysFolder) {
  openRow(0);
  EXPECT_TRUE(shows("a number they type"));
  EXPECT_EQ(home_->openRow, "p1");
  // A level sends its whole capability set together with the folder from the key's list entry, not
  // just the level's name.
  EXPECT_EQ(change(&home_->rowLevelBtns[0][1], "PUT", "/api/pins",
                   Json{{"caps", {"view", "control"}}, {"folder", "/srv/share"}, {"id", "p1"}}),
            "This key now opens: help.");
}

TEST_F(RowEditorTest, SwitchesFlipAndTheLastOneOffSendsAnEmptyList) {
  openRow(0);
  EXPECT_EQ(change(&home_->capBtns[0][1], "PUT", "/api/pins",
                   Json{{"caps", {"view", "control"}}, {"folder", "/srv/share"}, {"id", "p1"}}),
            "This key now opens: view, control.");
  clickOn(&home_->rowEditBtns[1]);  // the device
  frame();
  EXPECT_TRUE(shows("a device that was let in"));
  // Carl's key has only view on, so flipping it leaves no capability to send. The body must still
  // carry caps as an empty array.
  EXPECT_EQ(change(&home_->capBtns[1][0], "PUT", "/api/permissions",
                   Json{{"caps", Json::array()}, {"folder", ""}, {"id", "g1"}}),
            "This key now opens: .");
}

TEST_F(RowEditorTest, LifetimesTheStepperAndAPickedDate) {
  openRow(1);
  // A lifetime change sends only the ID and the lifetime, without the caps and folder that a level
  // change carries.
  EXPECT_EQ(change(&home_->keyLifeBtns[1][0], "PUT", "/api/permissions", Json{{"id", "g1"}, {"life", "once"}}),
            "This key now lasts: once.");
  EXPECT_EQ(change(&home_->keyLifeBtns[1][2], "PUT", "/api/permissions", Json{{"id", "g1"}, {"life", "forever"}}),
            "This key now lasts: forever.");
  EXPECT_EQ(change(&home_->keyLifeBtns[1][1], "PUT", "/api/permissions",
                   Json{{"days", 7}, {"id", "g1"}, {"life", "days"}}),
            "This key now lasts: a week.");
  EXPECT_EQ(home_->rowDaysFor, "g1");
  // The host's list, read again, words the new lifetime; the first day-counting one is selected.
  host_->setResource("/api/permissions",
                     Json::array({keyJson("g1", "Carl", Json::array({capJson("view", true)}), "until 22 March")}));
  // Words starting with "until" select A Week at index 1; the dated entry is passed over although
  // it has one day.
  readLists();
  frame();
  EXPECT_TRUE(shows("7 days")) << "the stepper under the selected lifetime";

  // At its bounds the stepper sends the unchanged count again.
  home_->rowDays = 1;
  // The count was written straight into the home, so a frame must draw the stepper with it before
  // the click.
  frame();
  EXPECT_EQ(change(&home_->keyLifeBtns[1][4], "PUT", "/api/permissions",
                   Json{{"days", 1}, {"id", "g1"}, {"life", "days"}}),
            "This key now lasts 1 days.");
  home_->rowDays = 365;
  frame();
  EXPECT_EQ(change(&home_->keyLifeBtns[1][5], "PUT", "/api/permissions",
                   Json{{"days", 365}, {"id", "g1"}, {"life", "days"}}),
            "This key now lasts 365 days.");

  // A dated lifetime sends nothing until a time is picked.
  const size_t puts = host_->count("PUT", "/api/permissions");
  clickOn(&home_->keyLifeBtns[1][3]);
  frame();
  // Choosing a dated lifetime moves the row from counting days to picking a date: the key's ID
  // leaves rowDaysFor and goes into rowDateFor, and the calendar gets a starting time.
  EXPECT_EQ(home_->rowDateFor, "g1");
  EXPECT_TRUE(home_->rowDaysFor.empty());
  EXPECT_TRUE(home_->rowCal.isSet());
  // Requests are sent in the background, so the count is compared only after a pause in which an
  // unwanted one could arrive.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host_->count("PUT", "/api/permissions"), puts);
  home_->rowCal.SetTime(uikit::fromCivil(2027, 3, 4, 9, 30, uikit::Zone::Local));
  frame();
  // Day buttons count from zero, so index 4 is the 5th of March. The calendar's 09:30 is kept, and
  // the body carries until instead of life.
  EXPECT_EQ(change(&home_->rowCal.days[4], "PUT", "/api/permissions", Json{{"id", "g1"}, {"until", "2027-03-05T09:30"}}),
            "This key now lasts until 5 March 2027 09:30.");
  // Stepping the shown month sends nothing.
  clickOn(&home_->rowCal.nextMonth);
  frame();
  std::this_thread::sleep_for(100ms);
  // The one additional PUT is the picked date's own.
  EXPECT_EQ(host_->count("PUT", "/api/permissions"), puts + 1);
}

TEST_F(RowEditorTest, MoreLevelsAndCapabilitiesThanAnyFixedBankAllGetTargets) {
  Json levels = Json::array(), caps = Json::array();
  for (int i = 0; i < 5; ++i) {
    levels.push_back(Json{{"name", "L" + std::to_string(i)}, {"detail", ""}, {"caps", {"c" + std::to_string(i)}}});
  }
  for (int i = 0; i < 9; ++i) caps.push_back(capJson("c" + std::to_string(i), i == 0));
  setWords(levels, host_->resource("/api/capsentence")["lives"]);
  host_->setResource("/api/pins", Json::array({keyJson("p1", "Anna", caps)}));
  host_->setResource("/api/permissions", Json::array());
  openRow(0);
  ASSERT_EQ(home_->rowLevelBtns[0].size(), 5u);
  EXPECT_EQ(change(&home_->rowLevelBtns[0][4], "PUT", "/api/pins", Json{{"caps", {"c4"}}, {"folder", ""}, {"id", "p1"}}),
            "This key now opens: l4.");
  // The fake's list still has only c0 on after the level click, so flipping c8 gives c0 and c8.
  // The flip starts from the listed capabilities, not from the level just sent.
  EXPECT_EQ(change(&home_->capBtns[0][8], "PUT", "/api/pins", Json{{"caps", {"c0", "c8"}}, {"folder", ""}, {"id", "p1"}}),
            "This key now opens: c0, c8.");
}

}  // namespace
}  // namespace viewerapp::home_page_testing
