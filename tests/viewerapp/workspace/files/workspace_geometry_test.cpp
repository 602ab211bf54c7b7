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
    int widthPx;
    bool want;
  };
  const kase cases[] = {
      {kDockAuto, 1, 959, true}, {kDockAuto, 1, 960, false}, {kDockAuto, 2, 1919, true},
      {kDockAuto, 2, 1920, false}, {kDockBar, 1, 3000, true}, {kDockSide, 1, 300, false},
      {7, 1, 959, true},  // an unknown mode is auto
  };
  for (const kase& k : cases) {
    const gx::Metric m{.pxPerDp = k.pxPerDp, .pxPerSp = k.pxPerDp};
    EXPECT_EQ(panesStackedFor(k.mode, k.widthPx, m), k.want)
        << "mode " << int(k.mode) << ", " << k.widthPx << " px at " << k.pxPerDp << " px/dp";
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
