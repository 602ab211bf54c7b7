// A file pane's pointer rules without a window: row clicks with Shift and Ctrl over five rows,
// double clicks, secondary presses, column titles resetting the anchor, the names a drag
// carries, which rows take input in a long folder, which parts above its rows a short pane keeps,
// the row menu kept inside the pane, the auto-scroll zones and the folder a drop on a folder row
// goes into.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gx/input.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_selection.h"

namespace viewerapp {
namespace {

std::vector<wire::DirEntry> rowsNamed(std::initializer_list<const char*> names) {
  std::vector<wire::DirEntry> out;
  for (const char* n : names) out.push_back({.Name = n});
  return out;
}

// Indexes of rows A..E.
constexpr int A = 0, B = 1, C = 2, D = 3, E = 4;

TEST(PanePointer, ShiftAndCtrlClicksOverFiveRows) {
  const auto rows = rowsNamed({"A", "B", "C", "D", "E"});
  std::set<std::string> sel;
  int anchor = -1;
  struct step {
    int row;
    uint8_t mods;
    std::set<std::string> want;
    int wantAnchor;
  };
  const step steps[] = {
      {C, gx::kModShift, {"C"}, C},            // no anchor: a plain click
      {A, gx::kModShift, {"A", "B", "C"}, C},  // spans to the anchor, which stays
      {E, gx::kModShift, {"C", "D", "E"}, C},
      {D, gx::kModCtrl, {"C", "E"}, D},        // Ctrl takes D out and anchors there
      {B, gx::kModShift, {"B", "C", "D"}, D},  // the next range spans from D
      {E, gx::kModSuper, {"B", "C", "D", "E"}, E},
      {A, 0, {"A"}, A},
  };
  for (const step& s : steps) {
    EXPECT_EQ(applyRowClick(sel, anchor, rows, s.row, 1, s.mods), rowClickEffect::None);
    EXPECT_EQ(sel, s.want) << "click on row " << s.row << " mods " << int(s.mods);
    EXPECT_EQ(anchor, s.wantAnchor) << "click on row " << s.row;
  }
}

TEST(PanePointer, AnAnchorOutsideTheRowsCountsAsNone) {
  const auto rows = rowsNamed({"A", "B", "C"});
  std::set<std::string> sel{"A"};
  int anchor = 7;  // left from a longer listing
  applyRowClick(sel, anchor, rows, B, 1, gx::kModShift);
  EXPECT_EQ(sel, (std::set<std::string>{"B"}));
  EXPECT_EQ(anchor, B);
  EXPECT_EQ(applyRowClick(sel, anchor, rows, 9, 1, 0), rowClickEffect::None);
  EXPECT_EQ(sel, (std::set<std::string>{"B"}));
}

TEST(PanePointer, ADoubleClickEntersAFolderOrOpensAFileAndKeepsTheSelection) {
  auto rows = rowsNamed({"docs", "a.txt"});
  rows[0].IsDir = true;
  std::set<std::string> sel;
  int anchor = -1;
  applyRowClick(sel, anchor, rows, 0, 1, 0);
  EXPECT_EQ(applyRowClick(sel, anchor, rows, 0, 2, 0), rowClickEffect::EnterFolder);
  EXPECT_EQ(sel, (std::set<std::string>{"docs"}));
  applyRowClick(sel, anchor, rows, 1, 1, 0);
  EXPECT_EQ(applyRowClick(sel, anchor, rows, 1, 2, 0), rowClickEffect::OpenEntry);
  EXPECT_EQ(applyRowClick(sel, anchor, rows, 1, 3, gx::kModShift), rowClickEffect::OpenEntry);
  EXPECT_EQ(sel, (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(anchor, 1);
}

TEST(PanePointer, ASecondaryPressSelectsOnlyAnUnselectedRow) {
  const auto rows = rowsNamed({"A", "B", "C", "D"});
  struct kase {
    int row;
    std::set<std::string> want;
    int wantAnchor;
  };
  for (const kase& k : {kase{C, {"C"}, C}, kase{A, {"A", "B"}, 3}}) {
    std::set<std::string> sel{"A", "B"};
    int anchor = 3;
    applySecondaryPress(sel, anchor, rows, k.row);
    EXPECT_EQ(sel, k.want) << "press on row " << k.row;
    EXPECT_EQ(anchor, k.wantAnchor) << "press on row " << k.row;
  }
}

TEST(PanePointer, TitleClicksSortAndDropTheAnchor) {
  paneSort sort;  // by name, ascending
  int anchor = 2;
  struct kase {
    int title;
    paneSort want;
  };
  const kase clicks[] = {
      {3, {sortKey::Size, false}},      // size starts descending
      {3, {sortKey::Size, true}},       // again: ascending
      {0, {sortKey::Name, true}},       // name starts ascending
      {2, {sortKey::Modified, false}},  // date modified starts descending
      {1, {sortKey::Type, true}},       // type starts ascending
      {1, {sortKey::Type, false}},
  };
  const auto rows = rowsNamed({"A", "B", "C", "D"});
  std::set<std::string> sel{"C"};
  for (const kase& k : clicks) {
    applyTitleClick(sort, anchor, k.title);
    EXPECT_EQ(sort, k.want) << "title " << k.title;
    EXPECT_EQ(anchor, -1);
    // With no anchor a Shift-click is a plain click.
    applyRowClick(sel, anchor, rows, B, 1, gx::kModShift);
    EXPECT_EQ(sel, (std::set<std::string>{"B"}));
    anchor = D;
  }
}

TEST(PanePointer, ADragCarriesTheSelectionOnlyFromASelectedRow) {
  const auto rows = rowsNamed({"A", "B", "C", "D"});
  const std::set<std::string> sel{"D", "B", "gone"};  // "gone" is not visible
  EXPECT_EQ(draggedNames(rows, sel, D), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(draggedNames(rows, sel, A), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(draggedNames(rows, sel, 4).empty());
  EXPECT_TRUE(draggedNames(rows, sel, -1).empty());
  EXPECT_EQ(selectedVisibleCount(rows, sel), 2);
}

TEST(PaneGeometry, OnlyRowsNearTheShownOnesTakeInputInALongFolder) {
  struct kase {
    int rows, first, shown;
    rowRange want;
  };
  const kase cases[] = {
      {1000, 500, 20, {468, 552}},  // rows 468 to 551
      {1000, 0, 20, {0, 52}},
      {1000, 990, 10, {958, 1000}},
      {256, 200, 20, {0, 256}},     // small enough: every row
      {257, 200, 20, {168, 252}},
      {0, 0, 0, {0, 0}},
  };
  for (const kase& k : cases) {
    gx::ListPosition at;
    at.first = k.first;
    at.count = k.shown;
    EXPECT_EQ(inputRows(k.rows, at), k.want) << k.rows << " rows from " << k.first;
  }
}

TEST(PaneGeometry, TheRowMenuStaysInsideThePane) {
  const gx::Point pane{400, 300}, card{150, 120};
  struct kase {
    gx::PointF at;
    gx::Point want;
  };
  const kase cases[] = {
      {{390, 290}, {250, 180}},   // 10 px inside the bottom-right corner: ends on it
      {{20.7f, 30.9f}, {20, 30}},  // whole pixels
      {{-5, -5}, {0, 0}},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(placeRowMenu(k.at, card, pane), k.want) << k.at.x << "," << k.at.y;
  }
  // A card larger than the pane sits at its top-left corner.
  EXPECT_EQ(placeRowMenu({100, 100}, {500, 400}, pane), (gx::Point{0, 0}));
}

// Rows come before chrome: the parts above the rows give way, header first, then the column
// titles, the toolbar and the path row, only as far as the rows need; the note stays, and so does
// a path row being edited. Without rows, parts give way only where they would not fit at all.
TEST(PaneGeometry, APanesPartsGiveWayToItsRowsHeaderFirst) {
  const paneChromeHeights parts{.header = 60, .pathRow = 44, .toolbar = 38, .titles = 25};
  constexpr int kRows = 3 * 38;
  struct kase {
    const char* what;
    int height;
    paneChromeHeights heights;
    int rows;
    bool editing;
    paneChromeKept want;
  };
  const kase cases[] = {
      {"room for all", 60 + 44 + 38 + 25 + kRows, parts, kRows, false, {}},
      {"a pixel short: the header goes", 60 + 44 + 38 + 25 + kRows - 1, parts, kRows, false,
       {.header = false}},
      {"then the titles", 44 + 38 + 25 + kRows - 1, parts, kRows, false, {.header = false, .titles = false}},
      {"then the toolbar", 44 + 38 + kRows - 1, parts, kRows, false,
       {.header = false, .toolbar = false, .titles = false}},
      {"rows alone", 44 + kRows - 1, parts, kRows, false,
       {.header = false, .pathRow = false, .toolbar = false, .titles = false}},
      {"too short even for the rows", 20, parts, kRows, false,
       {.header = false, .pathRow = false, .toolbar = false, .titles = false}},
      {"a path row being edited stays", 44 + kRows - 1, parts, kRows, true,
       {.header = false, .toolbar = false, .titles = false}},
      {"the note takes its room first", 44 + 38 + 25 + kRows + 19 - 1,
       {.header = 60, .pathRow = 44, .toolbar = 38, .titles = 25, .fixed = 19}, kRows, false,
       {.header = false, .titles = false}},
      {"no rows: all that fits stays", 60 + 44 + 38, {.header = 60, .pathRow = 44, .toolbar = 38}, 0, false, {}},
      {"no rows, too short for all", 100, {.header = 60, .pathRow = 44, .toolbar = 38}, 0, false,
       {.header = false}},
  };
  for (const kase& k : cases) {
    const paneChromeKept got = chromeForRows(k.height, k.heights, k.rows, k.editing);
    EXPECT_EQ(got, k.want) << k.what << ": header " << got.header << ", path row " << got.pathRow << ", toolbar "
                           << got.toolbar << ", titles " << got.titles;
  }
}

TEST(PaneGeometry, DragsNearTheTopBandAndTheBottomEdgeScroll) {
  const float H = 600;
  struct kase {
    float pxPerDp;
    float y;
    int want;
  };
  const kase cases[] = {
      {1, 96, 0},     // the upper zone is open at both ends
      {1, 97, -23},   // 2 + 63 / 3 = 23
      {1, 100, -22},  // 2 + 60 / 3
      {1, 159, -2},   // 2 + 1 / 3
      {1, 160, 0},
      {1, 300, 0},
      {1, 552, 0},    // H - 48
      {1, 553, 2},
      {1, 580, 11},   // 20 dp above the bottom: 2 + 28 / 3
      {1, 600, 18},
      {2, 200, -44},  // at 2 px/dp: 4 px + (320 - 200) / 3
  };
  for (const kase& k : cases) {
    const gx::Metric m{.pxPerDp = k.pxPerDp, .pxPerSp = k.pxPerDp};
    const float height = k.pxPerDp == 1 ? H : 2 * H;
    EXPECT_EQ(autoScrollStep(k.y, height, m), k.want) << "y " << k.y << " at " << k.pxPerDp << " px/dp";
  }
}

TEST(PaneGeometry, ADropOnAFolderRowGoesIntoThatFolder) {
  struct kase {
    bool remote;
    std::string path, folder, want;
  };
  const kase cases[] = {
      {true, "C:\\Users", "Docs", "C:\\Users\\Docs"},
      {true, "/", "Docs", "/Docs"},
      {true, "/home/ann", "Docs", "/home/ann/Docs"},
      {true, "", "D:", "D:"},
      {false, "/tmp/a", "x", "/tmp/a/x"},
      {false, "", "/", "/"},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(dropFolderFor(k.remote, k.path, k.folder), k.want) << (k.remote ? "remote " : "local ") << k.path;
  }
}

}  // namespace
}  // namespace viewerapp
