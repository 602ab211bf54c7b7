// A session tab: what it takes from the preferences, its title, and its strip cell.
#include "desk_fixture.h"

#include "gx/headless.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp::desk_testing {
namespace {

using TabTest = DeskTest;

TEST_F(TabTest, ColumnWidthsComeFromThePreferencesWhenInRange) {
  struct Case {
    std::vector<int> stored;
    std::array<int, kDataColumnCount> want;
  };
  // 46 and 280 are accepted, 45 and 281 are not. Each column is judged alone, so {45, 100, 281}
  // keeps its 100 and takes the defaults 72 and 88, while a list of the wrong length is dropped
  // whole.
  const Case cases[] = {
      {{46, 280, 300}, {46, 280, 88}},      // 300 is past the range: that column keeps its default
      {{45, 100, 281}, {72, 100, 88}},
      {{90, 91}, kDefaultColumnWidthsDp},   // not three values: nothing taken
      {{90, 91, 92, 93}, kDefaultColumnWidthsDp},
      {{}, kDefaultColumnWidthsDp},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store_->savePrefsField([&](Prefs& p) {
      p.panes.localCols = c.stored;
      p.panes.remoteCols = c.stored;
      p.panes.localSortKey = 2;
      p.panes.localSortAsc = false;
      p.panes.remoteSortKey = 3;
    }));
    // The preferences are taken while the tab is made, so each case saves first and then builds a
    // new tab.
    auto t = makeTab("10.0.0.7");
    EXPECT_EQ(t->ui->local->cols.W, c.want) << ::testing::PrintToString(c.stored);
    EXPECT_EQ(t->ui->remote->cols.W, c.want) << ::testing::PrintToString(c.stored);
    EXPECT_EQ(t->ui->local->sort, (paneSort{sortKey::Modified, false}));
    // remoteSortAsc is not set above, so this also checks that the direction defaults to
    // ascending.
    EXPECT_EQ(t->ui->remote->sort, (paneSort{sortKey::Type, true}));
    // A single NUL character differs from every real host and from the empty string, so the first
    // frame sees a change of host even for a blank tab.
    EXPECT_EQ(t->ui->keyFieldHost, std::string(1, '\0')) << "the first frame fills the key field";
  }
}

TEST_F(TabTest, SortKeysComeFromThePreferencesAndAnUnknownNumberSortsByName) {
  struct Case {
    int stored;
    sortKey want;
  };
  // 4 and -1 lie just outside the known keys 0 to 3, and 1 << 30 is far outside.
  const Case cases[] = {
      {0, sortKey::Name}, {1, sortKey::Size},  {2, sortKey::Modified}, {3, sortKey::Type},
      {4, sortKey::Name}, {-1, sortKey::Name}, {1 << 30, sortKey::Name},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store_->savePrefsField([&](Prefs& p) {
      p.panes.localSortKey = c.stored;
      p.panes.localSortAsc = false;
      p.panes.remoteSortKey = c.stored;
      p.panes.remoteSortAsc = true;
    }));
    auto t = makeTab("10.0.0.7");
    // The two panes store opposite directions, which shows that falling back to the name leaves
    // the direction alone.
    EXPECT_EQ(t->ui->local->sort, (paneSort{c.want, false})) << "stored " << c.stored;
    EXPECT_EQ(t->ui->remote->sort, (paneSort{c.want, true})) << "stored " << c.stored;
  }
}

TEST_F(TabTest, TitleIsTheRemoteNameThenTheHost) {
  auto named = makeTab("10.0.0.7");
  EXPECT_EQ(named->title(), "10.0.0.7") << "no name learned yet: the host";
  wire::Msg info = msg("hostinfo");
  info.Name = "Front desk";
  // The name arrives as a control message to the session, and the title picks it up without the
  // tab being touched.
  named->app->onCtrl(info);
  EXPECT_EQ(named->title(), "Front desk");

  auto blank = makeTab("");
  EXPECT_EQ(blank->title(), "127.0.0.1") << "no host and none stored";
}

TEST(StripCell, IsAlways32DpHighUnlessTheContentIsTaller) {
  // At 2 px per dp the 32 dp cell is 64 px high. Content of 20 dp (40 px) is raised to 64, and
  // content of 40 dp (80 px) keeps its 80.
  gx::Harness h({.size = {400, 200}, .metric = {2, 2}});
  struct Case {
    float contentDp;
    int wantPx;
  };
  for (const Case c : {Case{20, 64}, Case{40, 80}}) {
    gx::Dims got;
    gx::Constraints seen;
    h.frame([&](gx::Frame& f) {
      got = stripCell(f.context(), [&](gx::Context& ctx) {
        seen = ctx.cs;
        return gx::Dims{ctx.dp(50), ctx.dp(c.contentDp), 7};
      });
    });
    // Equal minimum and maximum tell the content to be exactly 64 px high; the function drawn here
    // ignores that on purpose.
    EXPECT_EQ(seen.min.y, 64);
    EXPECT_EQ(seen.max.y, 64);
    EXPECT_EQ(got.h, c.wantPx) << c.contentDp;
    EXPECT_EQ(got.w, 100) << "the width is the content's";
    // The baseline is handed on unchanged, even where the cell is taller than its content.
    EXPECT_EQ(got.baseline, 7);
  }
}

}  // namespace
}  // namespace viewerapp::desk_testing
