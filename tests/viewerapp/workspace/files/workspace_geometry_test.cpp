// The files workspace's choices without a window: when the panes stack, where the shelf goes and
// how tall it is, the remote pane's subtitle, and which transfers the bridge counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewerapp/workspace/files/workspace_geometry.h"

namespace viewerapp {
namespace {

TEST(WorkspaceGeometry, AutoStacksBelow960DpBarAlwaysSideNever) {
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
      // Auto in a stage too short for two stacked panes with their rows: side by side.
      {kDockAuto, 1, 959, 520, true}, {kDockAuto, 1, 959, 519, false}, {kDockAuto, 2, 1919, 1039, false},
      {kDockBar, 1, 959, 300, true},  // bar still stacks
  };
  for (const kase& k : cases) {
    const gx::Metric m{.pxPerDp = k.pxPerDp, .pxPerSp = k.pxPerDp};
    EXPECT_EQ(panesStackedFor(k.mode, k.widthPx, k.heightPx, m), k.want)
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

// Stacked panes shorter than 220 dp leave out the bridge's captions; the shelf under the panes
// gives way only where they would otherwise show no whole row (a running transfer keeps its row in
// sight), and the captions come back when the shelf's room is enough for them. Panes side by side
// lose no height to the bridge.
TEST(WorkspaceGeometry, TheShelfGivesWayOnlyToPanesWithoutAWholeRow) {
  const gx::Metric one{};
  // Stacked: each pane is (height - shelf - bridge - 2 x 7) / 2; 220 each needs 454 + bridge.
  constexpr int kBridge = 70, kBare = 56, kShelf = 117, kOneRow = 50;
  struct kase {
    const char* what;
    bool stacked;
    int heightPx, shelfPx;
    workspaceParts want;
  };
  const kase cases[] = {
      {"tall: all stays", true, 454 + kBridge + kShelf, kShelf, {}},
      {"a pixel short: the captions go, the shelf stays", true, 454 + kBridge + kShelf - 1, kShelf, {.captions = false}},
      {"a whole row each: the shelf stays", true, 2 * kOneRow + 14 + kBare + kShelf, kShelf, {.captions = false}},
      {"no whole row: the shelf goes, the captions do not come back", true, 2 * kOneRow + 14 + kBare + kShelf - 2,
       kShelf, {.captions = false, .shelf = false}},
      {"no whole row, and the shelf's room gives the captions theirs", true, 454 + kBridge, 400,
       {.captions = true, .shelf = false}},
      {"the shelf in the rail: only the captions", true, 300, 0, {.captions = false}},
      {"side by side: the bridge costs no height", false, 220 + kShelf, kShelf, {}},
      {"side by side, short: the shelf stays over a whole row", false, kOneRow + kShelf, kShelf, {}},
      {"side by side, no whole row: the shelf goes, the captions stay", false, kOneRow + kShelf - 1, kShelf,
       {.shelf = false}},
  };
  for (const kase& k : cases) {
    const workspaceParts got = partsForRows(k.stacked, k.heightPx, k.shelfPx, kBridge, kBare, kOneRow, one);
    EXPECT_EQ(got, k.want) << k.what << ": captions " << got.captions << ", shelf " << got.shelf;
  }
  // At 2 px per dp the panes want 440 px.
  const gx::Metric two{.pxPerDp = 2, .pxPerSp = 2};
  EXPECT_EQ(partsForRows(false, 440, 0, 0, 0, 2 * kOneRow, two), workspaceParts{});
  EXPECT_EQ(partsForRows(true, 440 * 2 + 28 + 2 * kBridge, 0, 2 * kBridge, 2 * kBare, 2 * kOneRow, two),
            workspaceParts{});
  EXPECT_EQ(partsForRows(true, 440 * 2 + 28 + 2 * kBridge - 1, 0, 2 * kBridge, 2 * kBare, 2 * kOneRow, two),
            workspaceParts{.captions = false});
}

// The rail keeps the shelf beside a stage where each pane is still 150 dp wide: stacked panes take
// the stage's width, side by side they share it with the bridge and its two 8 dp gaps.
TEST(WorkspaceGeometry, TheRailKeepsTheShelfWhileThePanesBesideItKeepAWholeRow) {
  constexpr int kBridge = 60;
  struct kase {
    const char* what;
    dockMode mode;
    float pxPerDp;
    gx::Point stage;
    bool want;
  };
  const kase cases[] = {
      {"a tall stage stacks: its width is each pane's", kDockAuto, 1, {400, 700}, true},
      {"stacked, narrower than a pane", kDockAuto, 1, {149, 700}, false},
      {"a short stage: side by side, two panes of 150", kDockAuto, 1, {2 * 150 + 16 + kBridge, 400}, true},
      {"a pixel narrower", kDockAuto, 1, {2 * 150 + 16 + kBridge - 2, 400}, false},
      {"side always stands them side by side", kDockSide, 1, {2 * 150 + 16 + kBridge - 2, 900}, false},
      {"bar always stacks", kDockBar, 1, {150, 300}, true},
      {"at 2 px per dp", kDockAuto, 2, {2 * (2 * 150 + 16) + kBridge, 800}, true},
      {"at 2 px per dp, a pixel narrower", kDockAuto, 2, {2 * (2 * 150 + 16) + kBridge - 2, 800}, false},
  };
  for (const kase& k : cases) {
    const gx::Metric m{.pxPerDp = k.pxPerDp, .pxPerSp = k.pxPerDp};
    EXPECT_EQ(railShelfLeavesPanesARow(k.mode, k.stage, kBridge, m), k.want) << k.what;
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
