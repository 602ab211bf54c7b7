// A pane's columns: which data columns a width leaves room for, how far a grip may drag a column,
// and the drag itself.
#include <gtest/gtest.h>

#include "viewerapp/files/pane_columns.h"

namespace viewerapp {
namespace {

TEST(PaneColumnsTest, NarrowPanesDropTypeThenModifiedThenSize) {
  const fileColumns columns;  // 72, 124, 88 dp
  const struct {
    int availPx;
    float pxPerDp;
    fileLayout want;
  } cases[] = {
      {300, 1, {38, 174, {0, 0, 88}}},  // 262 - 88 = 174 keeps the name; 174 - 124 would not
      {600, 1, {38, 278, {72, 124, 88}}},
      {420, 1, {38, 170, {0, 124, 88}}},
      {200, 1, {38, 162, {0, 0, 0}}},
      {20, 1, {38, 0, {0, 0, 0}}},
      {600, 2, {76, 348, {0, 0, 176}}},  // 300 dp at two pixels a dp
  };
  for (const auto& c : cases) {
    const fileLayout got = layOutColumns(columns, c.availPx, gx::Metric{c.pxPerDp, c.pxPerDp});
    EXPECT_EQ(got.Icon, c.want.Icon) << c.availPx;
    EXPECT_EQ(got.Name, c.want.Name) << c.availPx;
    EXPECT_EQ(got.W, c.want.W) << c.availPx;
    EXPECT_EQ(got.Shown(0), c.want.W[0] > 0);
  }
}

TEST(PaneColumnsTest, ClampKeepsTheColumnInRangeAndTheNameColumnWide) {
  fileColumns columns;
  const gx::Metric one{1, 1};
  EXPECT_EQ(clampColumnWidth(columns, 0, 30, one), 46);
  EXPECT_EQ(clampColumnWidth(columns, 0, 500, one), 280);
  EXPECT_EQ(clampColumnWidth(columns, 0, 100, one), 100) << "with the row width unknown only the range applies";
  columns.avail = 500;  // room for type: 500 - 38 - 116 - 124 - 88 = 134
  EXPECT_EQ(clampColumnWidth(columns, 0, 200, one), 134);
  EXPECT_EQ(clampColumnWidth(columns, 0, 100, one), 100);
  EXPECT_EQ(clampColumnWidth(columns, 0, 200, gx::Metric{2, 2}), 46) << "at 2 px a dp the same pixels hold no room";
  columns.avail = 300;
  EXPECT_EQ(clampColumnWidth(columns, 1, 200, one), 46) << "never below the floor";
}

TEST(PaneColumnsTest, DraggingAGripLeftWidensItsColumn) {
  fileColumns columns;
  auto at = [](gx::PointerKind kind, float x) {
    gx::PointerEvent e;
    e.kind = kind;
    e.windowPos = {x, 5};
    e.pos = {0, 5};  // the grip moves with the column: only the window position tells
    return e;
  };
  const gx::Metric two{2, 2};
  applyGripEvent(columns, 1, at(gx::PointerKind::Drag, 100), two);
  EXPECT_EQ(columns.W[1], 124) << "a drag that did not start on the grip";
  applyGripEvent(columns, 1, at(gx::PointerKind::Press, 400), two);
  EXPECT_EQ(columns.held, 1);
  applyGripEvent(columns, 1, at(gx::PointerKind::Drag, 350), two);
  EXPECT_EQ(columns.W[1], 149);  // 50 px = 25 dp wider
  applyGripEvent(columns, 1, at(gx::PointerKind::Drag, 397), two);
  EXPECT_EQ(columns.W[1], 125) << "1.5 dp truncated";
  applyGripEvent(columns, 0, at(gx::PointerKind::Drag, 0), two);
  EXPECT_EQ(columns.W[0], 72) << "another grip's events do not move a column not held";
  applyGripEvent(columns, 1, at(gx::PointerKind::Drag, -2000), two);
  EXPECT_EQ(columns.W[1], 280);
  applyGripEvent(columns, 1, at(gx::PointerKind::Drag, 2000), two);
  EXPECT_EQ(columns.W[1], 46);
  applyGripEvent(columns, 1, at(gx::PointerKind::Release, 2000), two);
  EXPECT_EQ(columns.held, -1);
  EXPECT_FALSE(columns.grip[1].dragging);
  applyGripEvent(columns, 1, at(gx::PointerKind::Drag, 0), two);
  EXPECT_EQ(columns.W[1], 46) << "released";

  columns.avail = 600;  // name column keeps 116 dp: 600 px - 76 - 232 - 144 - 176 leaves 0 px for modified
  applyGripEvent(columns, 1, at(gx::PointerKind::Press, 400), two);
  applyGripEvent(columns, 1, at(gx::PointerKind::Drag, 0), two);
  EXPECT_EQ(columns.W[1], 46);
}

}  // namespace
}  // namespace viewerapp
