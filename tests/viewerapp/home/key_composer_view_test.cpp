// The composer's panel and input on the Keys page, and the access ledger block under the list.
#include "keys_page_fixture.h"
#include "viewerapp/home/access_ledger.h"
#include "viewerapp/home/keys_page.h"

namespace viewerapp::home_page_testing {
namespace {

// Drives the composer by clicks on the drawn page and checks what is drawn and what reaches the
// fake host. Tests that need an unusual draft write it straight into the home state.
class ComposerViewTest : public KeysPageTest {
 protected:
  void openComposer() {
    makeKeysHome();
    bringOnline();
    openKeys();
    clickOn(&home_->newKeyBtn);
    // Seq reaches 1 once the host's draft is in. The frames are drawn only after that, so the
    // tests start from a panel that already shows the draft and the host's number.
    waitFor([&] { return home_->state->frame().comp.Seq == 1; });
    frame();
    frame();
  }
  // Draws a frame straight away, so that checks on drawn text see the change.
  void setComp(const std::function<void(zvnComposer&)>& change) {
    home_->state->update([&](zvnHomeFields& f) { change(f.comp); });
    frame();
  }
  static zvnLevel level(std::string name, std::vector<std::string> caps) {
    zvnLevel l;
    l.Name = std::move(name);
    l.Caps = std::move(caps);
    return l;
  }
  // The key serves as the label too, which is enough here because the tests match rows by key.
  static zvnCap row(std::string key, bool on) {
    zvnCap c;
    c.Key = key;
    c.Label = key;
    c.On = on;
    return c;
  }
};

TEST_F(ComposerViewTest, NameAndNumberStackBelow480Dp) {
  openComposer();
  // The panel's 14 dp inset on each side: its column is 479 and 480 dp wide.
  for (int width : {479, 480}) {
    SCOPED_TRACE(width);
    harness().frame([&](gx::Frame& f) {
      // Adding 28 for both insets gives totals of 507 and 508, which leave exactly 479 and 480 for
      // the column.
      gx::Context ctx = f.context().withConstraints({{0, 0}, {width + 28, 3000}});
      home_->composer(ctx);
    });
    const auto name = textOp("NEW KEY"), number = textOp("THE NUMBER");
    ASSERT_TRUE(name && number);
    // Stacked means the number sits lower at the same left edge. Side by side means the same top
    // edge, with the number more than 200 further right.
    if (width == 479) {
      EXPECT_GT(number->rect.min.y, name->rect.min.y);
      EXPECT_EQ(number->rect.min.x, name->rect.min.x);
    } else {
      EXPECT_EQ(number->rect.min.y, name->rect.min.y);
      EXPECT_GT(number->rect.min.x, name->rect.min.x + 200);
    }
  }
}

// The rows that are on are compared with each level as a set, so control before view still matches
// Help. Without a match the preset's name is used in lower case, unless it is just the custom
// word, which leaves a plain "Create key". Busy overrides all of this.
TEST_F(ComposerViewTest, TheCreateButtonNamesTheMatchedLevelOrPreset) {
  openComposer();
  EXPECT_EQ(home_->compPinEd.editor.text(), "123456") << "the host's number fills the field";
  struct Case {
    std::vector<zvnCap> rows;
    std::string presetName;
    bool busy;
    std::string label;
    bool custom;  // the custom word in the fine-tune header
  };
  const Case cases[] = {
      {{row("view", true), row("control", false)}, "", false, "Create key \u00b7 watch", false},
      {{row("control", true), row("view", true)}, "", false, "Create key \u00b7 help", false},
      {{row("view", true), row("files", true)}, "Support Desk", false, "Create key \u00b7 support desk", true},
      {{row("view", true), row("files", true)}, "Custom", false, "Create key", true},
      {{row("view", true), row("files", true)}, "", true, "Working\u2026", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    setComp([&](zvnComposer& comp) {
      comp.Levels = {level("Watch", {"view"}), level("Help", {"view", "control"})};
      comp.Rows = c.rows;
      // Caps stays at "view" in every case and would match Watch each time. The cases with files
      // get other labels, which shows that the rows decide.
      comp.Caps = {"view"};
      comp.PresetName = c.presetName;
      comp.Custom = "Custom";
      comp.Busy = c.busy;
    });
    EXPECT_TRUE(textOp(c.label));
    EXPECT_EQ(textOp("Custom").has_value(), c.custom);
  }
}

TEST_F(ComposerViewTest, TheStepperStaysInADayToAYearAndADatedOptionIsPresetOnce) {
  // The first option is counted in days and the second has an end date. Their days differ, 7 and
  // 2, so it is clear which one a value came from.
  Json lives = Json::array({Json{{"name", "Days"}, {"detail", "Counted"}, {"once", false}, {"days", 7}, {"date", false}},
                            Json{{"name", "Until"}, {"detail", "Dated"}, {"once", false}, {"days", 2}, {"date", true}}});
  setWords(host_->resource("/api/capsentence")["levels"], lives);
  openComposer();
  EXPECT_TRUE(shows("0 days")) << "a day option never clicked starts at 0";
  // The buttons share one array: the n options come first, then minus at index n and plus at n +
  // 1. With two options these are 2 and 3.
  const size_t n = 2;
  clickOn(&home_->compLifeBtns[n + 1]);
  frame();
  EXPECT_TRUE(shows("1 day"));
  clickOn(&home_->compLifeBtns[n]);
  frame();
  EXPECT_EQ(home_->compDays, 1) << "minus stops at 1";
  // Set directly to the upper limit, which saves 364 clicks; one more plus must leave it at 365.
  home_->compDays = 365;
  frame();
  clickOn(&home_->compLifeBtns[n + 1]);
  frame();
  EXPECT_EQ(home_->compDays, 365);

  clickOn(&home_->compLifeBtns[1]);
  frame();
  ASSERT_TRUE(home_->compCal.isSet());
  // Choosing the dated option takes over its own 2 days in place of the stepper's 365.
  EXPECT_EQ(home_->compDays, 2);
  const auto first = home_->compCal.Time().first;
  // The preset end keeps the present hour of the day, and both sides are read in the local zone so
  // that the hours compare.
  const auto expected = uikit::civil(harness().clock().wallNow(), uikit::Zone::Local);
  EXPECT_EQ(uikit::civil(first, uikit::Zone::Local).hour, expected.hour);
  // Thirty hours changes both the day and the hour, so if leaving the option and coming back set
  // the date afresh, the difference would show.
  home_->compCal.SetTime(first + std::chrono::hours(30));
  clickOn(&home_->compLifeBtns[0]);
  clickOn(&home_->compLifeBtns[1]);
  frame();
  EXPECT_EQ(home_->compCal.Time().first, first + std::chrono::hours(30)) << "preset only while unset";

  // Creating with the dated option sends its end and no days.
  home_->compNameEd.editor.setText("  Ann  ");
  clickOn(&home_->compCreateBtn);
  const Json body = sent("POST", "/api/pins");
  EXPECT_EQ(body["days"], 0);
  EXPECT_EQ(body["name"], "Ann");
  EXPECT_EQ(body["until"], untilText(first + std::chrono::hours(30)));
}

TEST_F(ComposerViewTest, AWideChoiceHasAnErrorBorderAndCreationClosesTheComposer) {
  openComposer();
  // Counts the rounded fills in the error colour. Comparing the count before and after the change
  // keeps the check independent of other fills in that colour.
  auto errorFills = [&] {
    int count = 0;
    for (const auto& d : drawn()) count += d.kind == OpKind::FillRoundRect && d.color == paletteColor(Role::Error);
    return count;
  };
  const int before = errorFills();
  setComp([](zvnComposer& comp) { comp.Wide = true; });
  EXPECT_EQ(errorFills(), before + 1) << "the panel's border";

  home_->compNameEd.editor.setText("Printer");
  clickOn(&home_->compCreateBtn);
  EXPECT_EQ(sent("POST", "/api/pins")["pin"], "123456");
  EXPECT_EQ(actionNote(), "Key created. Give the number to the person who needs it \u2014 it is not shown again.");
  // The page closes the panel in the frames that follow a counted creation, so the count has to
  // arrive before they are drawn. The name and the number are both cleared, so the next key does
  // not start with this one's values.
  waitFor([&] { return home_->state->frame().comp.Created == 1; });
  frame();
  frame();
  EXPECT_EQ(home_->openRow, "");
  EXPECT_EQ(home_->compNameEd.editor.text(), "");
  EXPECT_EQ(home_->compPinEd.editor.text(), "");
  EXPECT_FALSE(shows("NEW KEY"));
  EXPECT_TRUE(shows("Key created. Give the number to the person who needs it \u2014 it is not shown again."));
}

// Each click sends the complete resulting choice, not the difference: switching on control sends
// view with it, and the level then replaces the list with its own, so control drops out again.
TEST_F(ComposerViewTest, ASwitchAndALevelDescribeTheirChoice) {
  openComposer();
  clickOn(&home_->compRowBtns[1]);  // "control", off in the host's draft
  EXPECT_EQ(sent("POST", "/api/capsentence"), (Json{{"caps", {"view", "control"}}, {"folder", ""}}));
  clickOn(&home_->compLevelBtns[0]);
  EXPECT_EQ(sent("POST", "/api/capsentence", 2), (Json{{"caps", {"view"}}, {"folder", ""}}));
  clickOn(&home_->genBtn);
  EXPECT_TRUE(host_->waitForCount("GET", "/api/capsentence", 3, std::chrono::seconds(5)));  // words, opening, number
  clickOn(&home_->compCancelBtn);
  frame();
  EXPECT_EQ(home_->openRow, "");
}

class LedgerBlockTest : public KeysPageTest {};

// The heading counts all 41 rows, while cards are drawn for the first 40 and a line names the one
// left over.
TEST_F(LedgerBlockTest, FortyCardsTheRestInCopy) {
  Json rows = Json::array();
  for (int i = 0; i < 41; ++i) {
    // The first row alone is a withdrawal, which gives the coloured head and its sentence a single
    // source. The numbered names let the clipboard check look for the row that has no card.
    rows.push_back(Json{{"kind", i == 0 ? "revoke" : "session"},
                        {"at", 1772715900 + i},
                        {"viewer", {{"name", "viewer " + std::to_string(i)}}}});
  }
  host_->setResource("/api/access-log", Json{{"rows", rows}, {"days", 365}, {"path", "/var/log"}});
  makeKeysHome();
  bringOnline();
  openKeys();
  EXPECT_TRUE(shows("ACCESS LEDGER \u00b7 41"));
  EXPECT_TRUE(shows("\u2026 and 1 more \u2014 Copy has them all."));
  const auto state = home_->state->frame();
  // Index 39 is the last row with a card and index 40 the first without.
  EXPECT_TRUE(shows(accessHead(state.access[39])));
  EXPECT_FALSE(shows(accessHead(state.access[40])));
  EXPECT_EQ(textOp(accessHead(state.access[0]))->color, paletteColor(Role::Error)) << "a withdrawal's head";
  EXPECT_TRUE(shows("Permission withdrawn."));

  clickOn(&home_->accessCopyBtn);
  frame();
  // The copied text is built from the whole list, not from the cards, so "viewer 40" must be in
  // it.
  EXPECT_EQ(harness().clipboardText, accessExport(state.access, "fake-host", harness().clock().wallNow()));
  EXPECT_NE(harness().clipboardText.find("viewer 40"), std::string::npos);

  // When the ledger cannot be read, the heading falls back to 0 instead of keeping the 41 from the
  // earlier reading.
  host_->script("GET", "/api/access-log", {.status = 503});
  readLists();
  frame();
  EXPECT_TRUE(shows("The ledger could not be read."));
  EXPECT_TRUE(shows("ACCESS LEDGER \u00b7 0"));
}

}  // namespace
}  // namespace viewerapp::home_page_testing
