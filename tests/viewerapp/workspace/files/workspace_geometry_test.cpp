// The files workspace's choices without a window: when the panes stack, where the shelf goes and
// how tall it is, the remote pane's subtitle, and which transfers the bridge counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewerapp/workspace/files/workspace_geometry.h"

namespace viewerapp {
namespace {

TEST(WorkspaceGeometry, AutoStacksBelow960DpBarAlwaysSideNever) {
  constexpr int kBridge = 60;  // the bridge's width beside panes side by side, at 1 px per dp
  struct kase {
    dockMode mode;
    float pxPerDp;
    int widthPx, heightPx;
    bool want;
  };
  const kase cases[] = {
      {kDockAuto, 1, 959, 700, true}, {kDockAuto, 1, 960, 700, false}, {kDockAuto, 2, 1919, 1400, true},
      {kDockAuto, 2, 1920, 1400, false}, {kDockBar, 1, 3000, 700, true}, {kDockSide, 1, 300, 700, false},
      {7, 1, 959, 700, true},  // an unknown mode is auto
      // Auto in a stage too short for two stacked panes with their rows: side by side...
      {kDockAuto, 1, 959, 520, true}, {kDockAuto, 1, 959, 519, false}, {kDockAuto, 2, 1919, 1039, false},
      // ...while each pane keeps 150 dp beside the bridge and its two 8 dp gaps.
      {kDockAuto, 1, 2 * 150 + 16 + kBridge, 300, false}, {kDockAuto, 1, 2 * 150 + 16 + kBridge - 2, 300, true},
      {kDockBar, 1, 959, 300, true},  // bar still stacks
      {kDockSide, 1, 200, 300, false},  // side never does
  };
  for (const kase& k : cases) {
    const gx::Metric m{.pxPerDp = k.pxPerDp, .pxPerSp = k.pxPerDp};
    EXPECT_EQ(panesStackedFor(k.mode, k.widthPx, k.heightPx, int(kBridge * k.pxPerDp), m), k.want)
        << "mode " << int(k.mode) << ", " << k.widthPx << " x " << k.heightPx << " px at " << k.pxPerDp << " px/dp";
  }
}

TEST(WorkspaceGeometry, TheShelfGoesUnderThePanesInBarPortraitAutoOrAFoldedRail) {
  struct kase {
    dockMode mode;
    bool portrait, folded, want;
  };
  const kase cases[] = {
      {kDockBar, false, false, true},   {kDockAuto, true, false, true},  {kDockAuto, false, false, false},
      {kDockSide, true, false, false},  {kDockSide, false, true, true},  // a folded rail has no room for it
  };
  for (const kase& k : cases) {
    EXPECT_EQ(shelfUnderPanes(k.mode, k.portrait, k.folded), k.want)
        << "mode " << int(k.mode) << " portrait " << k.portrait << " folded " << k.folded;
  }
}

TEST(WorkspaceGeometry, TheShelfGrowsWithItsLinesWhileBusy) {
  const gx::Metric one{};
  struct kase {
    bool busy;
    int heightPx, lines, want;
  };
  const kase cases[] = {
      {false, 1000, 10, 108},  // idle: always 108 dp
      {true, 1000, 10, 304},   // min(396, 64 + 240)
      {true, 1000, 1, 108},    // 64 + 24 is below the idle height
      {true, 1000, 2, 112},    // 64 + 48
      {true, 1000, 30, 396},   // two fifths of 1000 - 9
      {true, 200, 10, 108},    // never below the idle height
  };
  for (const kase& k : cases) {
    EXPECT_EQ(shelfHeightPx(k.busy, k.heightPx, k.lines, one), k.want)
        << "busy " << k.busy << ", " << k.heightPx << " px, " << k.lines << " lines";
  }
  const gx::Metric two{.pxPerDp = 2, .pxPerSp = 2};
  EXPECT_EQ(shelfHeightPx(true, 2000, 10, two), 608);
}

// Stacked panes shorter than they want (all their parts over their rows) leave out the bridge's
// captions; the shelf under the panes gives way only where they would otherwise show no whole row
// (a running transfer keeps its row in sight), and the captions come back when the shelf's room is
// enough for them. Panes side by side lose no height to the bridge. Stacked panes that show no whole
// row even under the bare bridge (the shelf gone) have it beside them instead.
TEST(WorkspaceGeometry, TheShelfGivesWayOnlyToPanesWithoutAWholeRow) {
  // Stacked: each pane is (height - shelf - bridge with its gaps) / 2; 220 each needs 440 + bridge.
  constexpr int kBridge = 70 + 14, kBare = 56 + 14, kShelf = 117, kWants = 220, kOneRow = 50;
  constexpr stackedBridgePx kStacked{.full = kBridge, .bare = kBare};
  struct kase {
    const char* what;
    bool stacked;
    int heightPx, shelfPx;
    workspaceParts want;
  };
  const kase cases[] = {
      {"tall: all stays", true, 440 + kBridge + kShelf, kShelf, {}},
      {"a pixel short: the captions go, the shelf stays", true, 440 + kBridge + kShelf - 1, kShelf, {.captions = false}},
      {"a whole row each: the shelf stays", true, 2 * kOneRow + kBare + kShelf, kShelf, {.captions = false}},
      {"no whole row: the shelf goes, the captions do not come back", true, 2 * kOneRow + kBare + kShelf - 2, kShelf,
       {.captions = false, .shelf = false}},
      {"no whole row, and the shelf's room gives the captions theirs", true, 440 + kBridge, 400,
       {.captions = true, .shelf = false}},
      {"the shelf in the rail: only the captions", true, 300, 0, {.captions = false}},
      {"side by side: the bridge costs no height", false, 220 + kShelf, kShelf, {}},
      {"side by side, short: the shelf stays over a whole row", false, kOneRow + kShelf, kShelf, {}},
      {"side by side, no whole row: the shelf goes, the captions stay", false, kOneRow + kShelf - 1, kShelf,
       {.shelf = false}},
      {"a whole row each under the bare bridge: it stays between them", true, 2 * kOneRow + kBare, 0,
       {.captions = false}},
      {"a pixel short of that: the bridge moves beside the panes", true, 2 * kOneRow + kBare - 1, 0,
       {.captions = false, .bridgeBeside = true}},
      {"no row even without the shelf: the shelf goes and the bridge moves beside", true, 2 * kOneRow + kBare - 1,
       kShelf, {.captions = false, .shelf = false, .bridgeBeside = true}},
      {"side by side the bridge never moves", false, kOneRow - 1, 0, {}},
  };
  for (const kase& k : cases) {
    const workspaceParts got = partsForRows(k.stacked, k.heightPx, k.shelfPx, kStacked, kWants, kOneRow);
    EXPECT_EQ(got, k.want) << k.what << ": captions " << got.captions << ", shelf " << got.shelf << ", beside "
                           << got.bridgeBeside;
  }
  // Panes that want less keep the captions lower down: two short listings want less than three rows.
  EXPECT_EQ(partsForRows(true, 2 * 180 + kBridge, 0, kStacked, 180, kOneRow), workspaceParts{});
  EXPECT_EQ(partsForRows(true, 2 * 180 + kBridge - 1, 0, kStacked, 180, kOneRow), workspaceParts{.captions = false});
}

// The whole rows each pane shows: none narrower than 150 dp or shorter than one row; then one per
// row height, up to three. Stacked panes share the height with the bridge (its captions given way
// below 220 dp); side by side they share the width.
TEST(WorkspaceGeometry, PanesShowWholeRowsUpToThreeWhereTheyHaveTheRoom) {
  const gx::Metric one{};
  const bridgeSizes bridge{.row = 70, .bareRow = 56, .column = 60};
  const paneRowSizes rows{.oneRowPane = 50, .row = 48};
  struct kase {
    const char* what;
    gx::Point stage;
    int shelf;
    int want;
  };
  const kase cases[] = {
      {"side by side, one row", {400, 50}, 0, 1},
      {"a pixel short of it", {400, 49}, 0, 0},
      {"the shelf takes its height", {400, 50 + 117}, 117, 1},
      {"two rows", {400, 98}, 0, 2},
      {"never more than three", {400, 500}, 0, 3},
      {"too narrow side by side: stacked, each under the bridge's bare row", {300, 2 * 50 + 14 + 56}, 0, 1},
      {"stacked and too narrow", {149, 700}, 0, 0},
      {"stacked, tall: the bridge keeps its captions", {600, 2 * 220 + 14 + 70}, 0, 3},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(wholeRowsIn(kDockAuto, k.stage, k.shelf, bridge, rows, one), k.want) << k.what;
  }
}

// In the side form the shelf goes where the panes keep more whole rows: in the rail (it costs them
// width) or under them (it costs them height), the rail when both keep as many; where neither
// leaves a row, under the panes if leaving it out there gives them one.
TEST(WorkspaceGeometry, TheShelfGoesWhereThePanesKeepMoreRows) {
  const gx::Metric one{};
  const bridgeSizes bridge{.row = 70, .bareRow = 56, .column = 60};
  const paneRowSizes rows{.oneRowPane = 50, .row = 48};
  constexpr int kWithShelf = 340, kAlone = 240, kGap = 10, kShelf = 117;
  struct kase {
    const char* what;
    gx::Point area;
    shelfPlace want;
  };
  const kase cases[] = {
      {"a large window: the rail", {1264, 680}, shelfPlace::Rail},
      {"short and wide: side by side beside the rail, three rows each", {1000, 400}, shelfPlace::Rail},
      // 664 wide: beside the rail's shelf the panes stack into two rows each; beside the rail
      // alone they stand side by side over the shelf with three.
      {"the smallest window: under the panes", {664, 300}, shelfPlace::UnderPanes},
      // Beside the rail alone the panes stack and the shelf under them leaves no row.
      {"narrower and shorter: the rail", {560, 230}, shelfPlace::Rail},
      {"no row anywhere with the shelf, one without it: under the panes, to give way", {664, 150},
       shelfPlace::UnderPanes},
      {"no row at all: the rail keeps it", {664, 40}, shelfPlace::Rail},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(sideShelfPlace(kDockAuto, k.area, kWithShelf, kAlone, kGap, kShelf, bridge, rows, one), k.want)
        << k.what;
  }
}

TEST(WorkspaceGeometry, TheRemoteSubtitleNamesTheSharedFolder) {
  struct kase {
    bool pending;
    std::string folder, want;
  };
  const kase cases[] = {
      {false, "", "Remote host"},
      {false, "/Users/ann/Exchange", "Shared folder · Exchange"},
      {false, "/Users/ann/Exchange/", "Shared folder · Exchange"},
      {false, "D:\\Exchange", "Shared folder · D:\\Exchange"},
      {true, "/Users/ann/Exchange", "Loading remote host…"},
      {true, "", "Loading remote host…"},
      // A host's name longer than any a disk takes is cut to one a header can show.
      {false, "/srv/" + std::string(1000, 'n'), "Shared folder · " + std::string(253, 'n') + "…"},
  };
  for (const kase& k : cases) EXPECT_EQ(remoteSubtitle(k.pending, k.folder), k.want) << k.folder;
}

}  // namespace
}  // namespace viewerapp
